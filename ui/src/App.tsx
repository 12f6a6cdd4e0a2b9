import { useEffect, useState } from 'react';
import * as shell from './bridge';
import type { AppSettings, HealthSummary, Issue, ViewKey } from './types';
import { HomeView } from './views/HomeView';

export function App() {
  const [view, setView] = useState<ViewKey>('home');
  const [summary, setSummary] = useState<HealthSummary | null>(null);
  const [, setIssues] = useState<Issue[]>([]);
  const [settings, setSettings] = useState<AppSettings | null>(null);

  useEffect(() => {
    Promise.all([shell.getHealthSummary(), shell.listIssues(), shell.getSettings()]).then(
      ([nextSummary, nextIssues, nextSettings]) => {
        setSummary(nextSummary);
        setIssues(nextIssues);
        setSettings(nextSettings);
      },
      (error: unknown) => console.error('Failed to refresh Quorvex data', error),
    );
  }, []);

  return (
    <div className="app">
      <nav className="nav">
        <button type="button" className={view === 'home' ? 'active' : ''} onClick={() => setView('home')}>
          Home
        </button>
      </nav>
      <main className="main">
        <HomeView
          summary={summary}
          geminiVerified={settings?.gemini_key_verified === true}
          scanning={false}
          systemEvalReply={null}
          systemEvalBusy={false}
          onReviewIssues={() => setView('issues')}
          onCheckNow={() => {}}
          onAskGemini={() => {}}
        />
      </main>
    </div>
  );
}
