import { useId, type ReactNode } from 'react';
import { markDirectionalControls } from '../bidi';
import { MachineText } from '../components/MachineText';
import { FieldForm } from './ViewParts';

// A settings row: title, explanation and a switch at the right. The switch
// shows the saved value, so it moves only once a save has gone through.
export function SettingSwitch(props: {
  title: string;
  line: string;
  /** Shown under the line, e.g. a hint that depends on the value. */
  children?: ReactNode;
  on: boolean;
  ariaLabel?: string;
  tooltip?: string;
  disabled?: boolean;
  className?: string;
  onToggle: () => void;
}) {
  const titleId = useId();
  return (
    <div className={props.className === undefined ? 'setting' : `setting ${props.className}`}>
      <div>
        <strong id={titleId}>{props.title}</strong>
        <p>{props.line}</p>
        {props.children}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={props.on}
        aria-label={props.ariaLabel}
        aria-labelledby={props.ariaLabel === undefined ? titleId : undefined}
        title={props.tooltip}
        disabled={props.disabled}
        className={props.on ? 'toggle on' : 'toggle'}
        onClick={props.onToggle}
      />
    </div>
  );
}

export function SettingsCard(props: { title: string; line: string; children: ReactNode }) {
  return (
    <FieldForm className="settings-card">
      <div className="settings-card-head">
        <h2>{props.title}</h2>
        <p>{props.line}</p>
      </div>
      <div className="settings-card-body">{props.children}</div>
    </FieldForm>
  );
}

export interface PrefRow {
  key: string;
  text: string;
  tooltip: string;
  onRemove: () => void;
}

export function PrefList({ rows, emptyText }: { rows: PrefRow[]; emptyText?: string }) {
  if (rows.length === 0) return emptyText === undefined ? null : <p className="path-empty">{emptyText}</p>;
  return (
    <ul className="pref-list">
      {rows.map((row) => (
        <li key={row.key}>
          <span title={markDirectionalControls(row.tooltip)}>
            <MachineText text={row.text} />
          </span>
          <button type="button" className="btn btn-ghost btn-tiny" onClick={row.onRemove}>
            Remove
          </button>
        </li>
      ))}
    </ul>
  );
}
