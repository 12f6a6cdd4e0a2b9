import type { AppSettings, GeminiModelInfo, SettingsChange } from '../types';

export interface GeminiSettingsCardProps {
  settings: AppSettings;
  /** `saveSettings`: applies the change to the newest record and saves it; true when saved. */
  saveSettings: (change: SettingsChange) => Promise<boolean>;
  keyInput: string;
  /** Sets the key field's text and clears the key error. */
  onKeyInputChange: (text: string) => void;
  keyTesting: boolean;
  keyError: string | null;
  models: GeminiModelInfo[];
  modelsLoading: boolean;
  /** `callsLeftToday` of the settings. */
  callsLeftToday: number;
  onTestKey: () => Promise<void>;
  onRemoveKey: () => Promise<void>;
  onRefreshModels: () => Promise<void>;
}

export function GeminiSettingsCard(props: GeminiSettingsCardProps) {
  return (
    <div className="settings-card">
      <div className="settings-card-head">
        <h2>Gemini assist</h2>
      </div>
      <div className="settings-card-body">{props.settings.gemini_model}</div>
    </div>
  );
}
