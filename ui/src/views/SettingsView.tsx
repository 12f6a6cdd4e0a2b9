import type { DiscoveredLocation, AppSettings, SettingsChange } from '../types';
import type { GeminiSettingsCardProps } from './GeminiSettingsCard';

export interface SettingsViewProps {
  settings: AppSettings;
  /** The platform name as get_platform answered ("linux" here, "other" until known). */
  platform: string;
  /** `saveSettings`: applies the change to the newest record and saves it; true when saved. */
  saveSettings: (change: SettingsChange) => Promise<boolean>;
  /** `pickPaths`: the file dialog (a text prompt in demo mode); rejects when the dialog fails. */
  pickPaths: (directory: boolean, title: string) => Promise<string[]>;
  latencyUrlInput: string;
  latencyLabelInput: string;
  channelInput: string;
  onLatencyUrlInputChange: (text: string) => void;
  onLatencyLabelInputChange: (text: string) => void;
  onChannelInputChange: (text: string) => void;
  /** None while the discovery panel is closed. */
  discoveredLocations: DiscoveredLocation[] | null;
  discovering: boolean;
  /** Ticked paths in ticking order. */
  discoverSelection: string[];
  toggleDiscovery: () => Promise<void>;
  toggleDiscoveredPath: (path: string) => void;
  addDiscoveredSelection: () => Promise<void>;
  /** unexclude_log_path, falling back to a local edit and save when it fails. */
  removeExcludedLocation: (path: string) => Promise<void>;
  unignoreGroup: (key: string) => Promise<void>;
  unignoreLogPath: (path: string) => Promise<void>;
  onCheckNow: () => void;
  onExportForIt: () => Promise<void>;
  /** Everything the Gemini card needs but the settings and the save. */
  gemini: Omit<GeminiSettingsCardProps, 'settings' | 'saveSettings'>;
}

export function SettingsView(props: SettingsViewProps) {
  return (
    <section className="panel">
      <h1>Settings</h1>
      <p>Keep Quorvex quiet, useful, and local.</p>
      <p>{props.settings.retention_days}</p>
    </section>
  );
}
