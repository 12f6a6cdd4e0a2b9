// The frame's sidebar: the brand and one button per view.
import type { ViewKey } from '../types';

interface NavItem {
  key: ViewKey;
  label: string;
}

const navItems: NavItem[] = [
  { key: 'home', label: 'Home' },
  { key: 'issues', label: 'Issues' },
  { key: 'timeline', label: 'Timeline' },
  { key: 'logs', label: 'Logs' },
  { key: 'gemini', label: 'Gemini queue' },
  { key: 'settings', label: 'Settings' },
];

export function Sidebar(props: { view: ViewKey; showLogsNav: boolean; onNavigate: (view: ViewKey) => void }) {
  // The issue page belongs to the issues.
  const activeNav: ViewKey = props.view === 'detail' ? 'issues' : props.view;
  return (
    <nav className="nav">
      <div className="brand">
        <img className="brand-mark" src="/brand-mark.png" alt="" width={36} height={36} />
        <div>
          <h1>Quorvex</h1>
          <p>Device health, locally</p>
        </div>
      </div>
      <div className="nav-links">
        {navItems
          .filter((item) => item.key !== 'logs' || props.showLogsNav)
          .map((item) => (
            <button
              key={item.key}
              type="button"
              className={item.key === activeNav ? 'active' : undefined}
              aria-current={item.key === activeNav ? 'page' : undefined}
              onClick={() => props.onNavigate(item.key)}
            >
              {item.label}
            </button>
          ))}
      </div>
    </nav>
  );
}
