import { markDirectionalControls } from '../bidi';
import { MachineText } from '../components/MachineText';
import { NumberField } from '../components/NumberField';
import { useWorkingButton } from '../keptFocus';
import { shortenHomePath } from '../grouping';
import { defaultEventChannels } from '../defaults';
import { mergePathList, removePath } from '../settingsEdits';
import {
  defaultTargetLabel,
  normalizeTargetUrl,
  removeLatencyTarget,
  renameLatencyTarget,
  upsertLatencyTarget,
} from '../targets';
import type { AppSettings, DiscoveredLocation, LatencyTarget, SettingsChange } from '../types';
import { GeminiSettingsCard, type GeminiSettingsCardProps } from '../components/GeminiSettingsCard';
import { PrefList, SettingsCard, SettingSwitch, type PrefRow } from '../components/SettingsControls';
import { onEnter, SectionHead } from '../components/ViewParts';

type Save = (change: SettingsChange) => Promise<boolean>;

/** The settings view's actions, each handed on only to the card that calls it. */
export interface SettingsActions {
  /** `saveSettings`: applies the change to the newest record and saves it; true when saved. */
  saveSettings: Save;
  /** `pickPaths`: the file dialog (a text prompt in demo mode); rejects when the dialog fails. */
  pickPaths: (directory: boolean, title: string) => Promise<string[]>;
  showToast: (text: string) => void;
  setLatencyUrlInput: (text: string) => void;
  setLatencyLabelInput: (text: string) => void;
  setChannelInput: (text: string) => void;
  toggleDiscovery: () => Promise<void>;
  toggleDiscoveredPath: (path: string) => void;
  addDiscoveredSelection: () => Promise<void>;
  /** unexclude_log_path, falling back to a local edit and save when it fails. */
  removeExcludedLocation: (path: string) => Promise<void>;
  unignoreGroup: (key: string) => Promise<void>;
  unignoreLogPath: (path: string) => Promise<void>;
  checkNow: () => void;
  copyExportForIt: () => Promise<void>;
}

/** The discovery panel's state. */
export interface Discovery {
  /** None while the discovery panel is closed. */
  discoveredLocations: DiscoveredLocation[] | null;
  discovering: boolean;
  /** Ticked paths in ticking order. */
  discoverSelection: string[];
}

export interface SettingsViewProps {
  settings: AppSettings;
  /** The platform name as get_platform answered ("linux" here, "other" until known). */
  platform: string;
  latencyUrlInput: string;
  latencyLabelInput: string;
  channelInput: string;
  discovery: Discovery;
  actions: SettingsActions;
  /** Everything the Gemini card needs but the settings and the save. */
  gemini: Omit<GeminiSettingsCardProps, 'settings' | 'saveSettings'>;
}

// The hint names the defaults this build really watches on each platform.
const WATCHED_HINTS: Record<string, string> = {
  windows:
    'Defaults include CBS.log and C:\\Windows\\Logs. Folders are scanned for .log, .txt, .out, and related files.',
  linux:
    'Defaults include ~/.local/state, /var/log and dpkg.log. Folders are scanned for .log, .txt, .out, and related files.',
};
const MACOS_WATCHED_HINT =
  'Defaults include Library/Logs and install.log. Folders are scanned for .log, .txt, .out, and related files.';

const SWITCHES: {
  field: 'start_with_windows' | 'show_logs_nav' | 'notify_critical' | 'notify_warning';
  title: string;
  line: string;
  ariaLabel?: string;
}[] = [
  {
    field: 'start_with_windows',
    title: 'Start at login',
    line: 'Launch the tray agent when you sign in.',
    ariaLabel: 'Toggle start at login',
  },
  {
    field: 'show_logs_nav',
    title: 'Show Logs page',
    line: 'Adds a Logs item to the sidebar for Quorvex’s own activity feed. Off by default — most people only need Home and Issues.',
    ariaLabel: 'Toggle Logs page in sidebar',
  },
  {
    field: 'notify_critical',
    title: 'Notify on critical issues',
    line: 'Desktop notification when something serious appears.',
  },
  { field: 'notify_warning', title: 'Notify on warnings', line: 'Optional — can be chatty on busy machines.' },
];

type PathListField = 'file_log_paths' | 'excluded_log_paths';

function discoveredMeta(location: DiscoveredLocation): string {
  if (location.already_watched) return 'Already watched';
  if (location.kind === 'file') return 'Log file';
  const count = location.log_file_count;
  return `${count} log file${count === 1 ? '' : 's'}`;
}

function ignoredSectionText(key: string): string {
  return `Section · ${/^log:/i.test(key) ? key.slice(4) : key}`;
}

type SwitchField = (typeof SWITCHES)[number]['field'];

function AppCard({ settings, saveSettings }: { settings: Pick<AppSettings, SwitchField>; saveSettings: Save }) {
  return (
    <SettingsCard title="App & notifications" line="Startup behavior and when Quorvex should interrupt you.">
      {SWITCHES.map((row) => (
        <SettingSwitch
          key={row.field}
          title={row.title}
          line={row.line}
          on={settings[row.field]}
          ariaLabel={row.ariaLabel}
          onToggle={() => void saveSettings((base) => ({ ...base, [row.field]: !base[row.field] }))}
        />
      ))}
    </SettingsCard>
  );
}

function DiscoveryPanel(props: {
  discovery: Discovery;
  toggleDiscoveredPath: (path: string) => void;
  addDiscoveredSelection: () => Promise<void>;
}) {
  const locations = props.discovery.discoveredLocations;
  if (locations === null) return null;
  const selected = props.discovery.discoverSelection;
  return (
    <div className="discover-panel">
      {locations.length === 0 ? (
        <p className="path-empty">No common log locations found.</p>
      ) : (
        <>
          <p className="field-hint">Common log spots found on this machine. Pick which ones to watch.</p>
          <ul className="discover-list">
            {locations.map((location) => (
              <li key={location.path}>
                <label className="discover-row">
                  <input
                    type="checkbox"
                    checked={location.already_watched || selected.includes(location.path)}
                    disabled={location.already_watched}
                    onChange={() => props.toggleDiscoveredPath(location.path)}
                  />
                  <span className="discover-meta">
                    <span className="discover-label" title={markDirectionalControls(location.path)}>
                      <MachineText text={location.label} />
                    </span>
                    <span className="discover-path">
                      <MachineText text={location.display_path} />
                    </span>
                  </span>
                  <span className="discover-count">{discoveredMeta(location)}</span>
                </label>
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="btn btn-primary"
            disabled={selected.length === 0}
            onClick={() => void props.addDiscoveredSelection()}
          >
            {selected.length > 0 ? `Add selected (${selected.length})` : 'Add selected'}
          </button>
        </>
      )}
    </div>
  );
}

/** The rows of a path list, each shown shortened with the whole path as its tooltip. */
function pathRows(paths: string[], remove: (path: string) => Promise<unknown>): PrefRow[] {
  return paths.map((path, index) => ({
    key: `${index}:${path}`,
    text: shortenHomePath(path),
    tooltip: path,
    onRemove: () => void remove(path),
  }));
}

type PathActions = Pick<SettingsActions, 'pickPaths' | 'showToast' | 'saveSettings'>;

/** Picks paths with the dialog and adds them to a list; no path ends it silently. */
async function addLocation(
  actions: PathActions,
  field: PathListField,
  directory: boolean,
  title: string,
  failure: string,
) {
  let paths: string[];
  try {
    paths = await actions.pickPaths(directory, title);
  } catch (error) {
    console.error(failure, error);
    actions.showToast(failure);
    return;
  }
  if (paths.length === 0) return;
  await actions.saveSettings((base) => ({ ...base, [field]: mergePathList(base[field], paths) }));
}

const addWatchedLocation = (actions: PathActions, directory: boolean) =>
  void addLocation(
    actions,
    'file_log_paths',
    directory,
    directory ? 'Choose a log folder to watch' : 'Choose a log file to watch',
    'Could not add location',
  );

const addExcludedLocation = (actions: PathActions, directory: boolean) =>
  void addLocation(
    actions,
    'excluded_log_paths',
    directory,
    directory ? 'Choose a folder to exclude from scans' : 'Choose a log file to exclude from scans',
    'Could not exclude location',
  );

function WatchedField(props: {
  paths: string[];
  platform: string;
  discovery: Discovery;
  actions: PathActions & Pick<SettingsActions, 'toggleDiscovery' | 'toggleDiscoveredPath' | 'addDiscoveredSelection'>;
}) {
  const { discovery, actions } = props;
  const discoveryLabel = discovery.discovering
    ? 'Discovering…'
    : discovery.discoveredLocations !== null
      ? 'Hide discovered'
      : 'Discover locations…';
  const discoverButton = useWorkingButton(discovery.discovering, () => void actions.toggleDiscovery());
  return (
    <div className="field" aria-busy={discovery.discovering || undefined}>
      <span className="field-title">Watched locations</span>
      <p className="field-hint">{WATCHED_HINTS[props.platform] ?? MACOS_WATCHED_HINT}</p>
      <div className="path-add-row">
        <button type="button" className="btn btn-primary" onClick={() => addWatchedLocation(actions, true)}>
          Add folder…
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => addWatchedLocation(actions, false)}>
          Add log file…
        </button>
        <button type="button" className="btn btn-ghost" {...discoverButton}>
          {discoveryLabel}
        </button>
      </div>
      <DiscoveryPanel
        discovery={discovery}
        toggleDiscoveredPath={actions.toggleDiscoveredPath}
        addDiscoveredSelection={actions.addDiscoveredSelection}
      />
      <PrefList
        emptyText="No watched locations yet."
        rows={pathRows(props.paths, (path) =>
          actions.saveSettings((base) => ({ ...base, file_log_paths: removePath(base.file_log_paths, path) })),
        )}
      />
    </div>
  );
}

function ExcludedField(props: {
  paths: string[];
  actions: PathActions & Pick<SettingsActions, 'removeExcludedLocation'>;
}) {
  const { actions } = props;
  return (
    <div className="field">
      <span className="field-title">Excluded locations</span>
      <p className="field-hint">Never scanned. You can also Exclude from the Issues page.</p>
      <div className="path-add-row">
        <button type="button" className="btn btn-primary" onClick={() => addExcludedLocation(actions, true)}>
          Exclude folder…
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => addExcludedLocation(actions, false)}>
          Exclude log file…
        </button>
      </div>
      <PrefList emptyText="Nothing excluded." rows={pathRows(props.paths, actions.removeExcludedLocation)} />
    </div>
  );
}

function IgnoredField(props: {
  groupKeys: string[];
  logPaths: string[];
  actions: Pick<SettingsActions, 'unignoreGroup' | 'unignoreLogPath'>;
}) {
  const { actions } = props;
  const rows = [
    ...props.groupKeys.map((key) => ({
      key: `group:${key}`,
      text: ignoredSectionText(key),
      tooltip: key,
      onRemove: () => void actions.unignoreGroup(key),
    })),
    ...props.logPaths.map((path) => ({
      key: `path:${path}`,
      text: shortenHomePath(path),
      tooltip: path,
      onRemove: () => void actions.unignoreLogPath(path),
    })),
  ];
  if (rows.length === 0) return null;
  return (
    <div className="field">
      <span className="field-title">Ignored sections and logs</span>
      <p className="field-hint">Hidden from Issues until removed here. Still scanned unless excluded.</p>
      <PrefList rows={rows} />
    </div>
  );
}

function LogWatchingCard(props: {
  settings: Pick<AppSettings, 'file_log_paths' | 'excluded_log_paths' | 'ignored_group_keys' | 'ignored_log_paths'>;
  platform: string;
  discovery: Discovery;
  actions: SettingsActions;
}) {
  const { settings, actions } = props;
  return (
    <SettingsCard title="Log watching" line="Folders and files Quorvex scans for problems.">
      <WatchedField
        paths={settings.file_log_paths}
        platform={props.platform}
        discovery={props.discovery}
        actions={actions}
      />
      <ExcludedField paths={settings.excluded_log_paths} actions={actions} />
      <IgnoredField groupKeys={settings.ignored_group_keys} logPaths={settings.ignored_log_paths} actions={actions} />
    </SettingsCard>
  );
}

function EventViewerCard(props: {
  channels: string[];
  channelInput: string;
  saveSettings: Save;
  setChannelInput: (text: string) => void;
}) {
  const { channels } = props;
  const addChannel = async () => {
    const channel = props.channelInput.trim();
    if (channel === '') return;
    const saved = await props.saveSettings((base) => ({
      ...base,
      event_channels: mergePathList(base.event_channels, [channel]),
    }));
    if (saved) props.setChannelInput('');
  };
  const restore = () => void props.saveSettings((base) => ({ ...base, event_channels: [...defaultEventChannels] }));
  return (
    <SettingsCard title="Windows Event Viewer" line="Channels Quorvex watches for problems.">
      <p className="field-hint">
        Defaults: System, Application, Windows Update, and Defender. Add any channel name from Event Viewer.
      </p>
      <div className="inline-add">
        <input
          type="text"
          placeholder="Channel name, e.g. System"
          aria-label="Channel name"
          value={props.channelInput}
          onChange={(event) => props.setChannelInput(event.target.value)}
          onKeyDown={onEnter(() => void addChannel())}
        />
        <button type="button" className="btn btn-primary" onClick={() => void addChannel()}>
          Add
        </button>
      </div>
      {channels.length === 0 ? (
        <p className="path-empty">No channels configured.</p>
      ) : (
        <PrefList
          rows={channels.map((channel, index) => ({
            key: `${index}:${channel}`,
            text: channel,
            tooltip: channel,
            onRemove: () =>
              void props.saveSettings((base) => ({
                ...base,
                event_channels: removePath(base.event_channels, channel),
              })),
          }))}
        />
      )}
      <button type="button" className="btn btn-ghost btn-tiny" onClick={restore}>
        Restore defaults
      </button>
    </SettingsCard>
  );
}

function TargetRow({ target, saveSettings }: { target: LatencyTarget; saveSettings: Save }) {
  const filled = target.label !== '' ? target.label : defaultTargetLabel(target.url);
  const rename = (text: string) => {
    if (text.trim() === filled) return;
    void saveSettings((base) => ({
      ...base,
      latency_targets: renameLatencyTarget(base.latency_targets, target.url, text),
    }));
  };
  return (
    <li className="latency-pref-item" title={target.url}>
      <input
        // Remounted when the stored label changes, so the field shows it again.
        key={filled}
        type="text"
        className="latency-label-input"
        aria-label={`Friendly name for ${target.url}`}
        defaultValue={filled}
        onBlur={(event) => rename(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
      />
      <span className="pref-url">{target.url}</span>
      <button
        type="button"
        className="btn btn-ghost btn-tiny"
        onClick={() =>
          void saveSettings((base) => ({
            ...base,
            latency_targets: removeLatencyTarget(base.latency_targets, target.url),
          }))
        }
      >
        Remove
      </button>
    </li>
  );
}

function ReachabilityCard(props: {
  targets: LatencyTarget[];
  latencyUrlInput: string;
  latencyLabelInput: string;
  actions: Pick<SettingsActions, 'saveSettings' | 'showToast' | 'setLatencyUrlInput' | 'setLatencyLabelInput'>;
}) {
  const { targets, actions } = props;
  const addTarget = async () => {
    const url = normalizeTargetUrl(props.latencyUrlInput);
    if (url === null) {
      actions.showToast('Enter a valid http(s) URL');
      return;
    }
    const typedLabel = props.latencyLabelInput.trim();
    const label = typedLabel !== '' ? typedLabel : defaultTargetLabel(url);
    const saved = await actions.saveSettings((base) => ({
      ...base,
      latency_targets: upsertLatencyTarget(base.latency_targets, url, label),
    }));
    if (!saved) return;
    actions.setLatencyUrlInput('');
    actions.setLatencyLabelInput('');
  };
  return (
    <SettingsCard title="Internet reachability" line="HTTPS endpoints timed on each check.">
      <p className="field-hint">
        Defaults cover Cloudflare, Google, and Microsoft. Add a friendly name so long domains stay readable on Home.
      </p>
      <div className="latency-add">
        <input
          type="text"
          placeholder="Friendly name (e.g. My site)"
          aria-label="Friendly name"
          value={props.latencyLabelInput}
          onChange={(event) => actions.setLatencyLabelInput(event.target.value)}
        />
        <input
          type="url"
          placeholder="https://example.com"
          aria-label="URL"
          value={props.latencyUrlInput}
          onChange={(event) => actions.setLatencyUrlInput(event.target.value)}
          onKeyDown={onEnter(() => void addTarget())}
        />
        <button type="button" className="btn btn-primary" onClick={() => void addTarget()}>
          Add
        </button>
      </div>
      {targets.length === 0 ? (
        <p className="path-empty">No latency targets.</p>
      ) : (
        <ul className="latency-pref-list">
          {targets.map((target, index) => (
            <TargetRow key={`${index}:${target.url}`} target={target} saveSettings={actions.saveSettings} />
          ))}
        </ul>
      )}
    </SettingsCard>
  );
}

function DataCard(props: {
  settings: AppSettings;
  actions: Pick<SettingsActions, 'saveSettings' | 'checkNow' | 'copyExportForIt'>;
}) {
  const { actions } = props;
  return (
    <SettingsCard title="Data & actions" line="History retention and manual tools.">
      <NumberField field="retention_days" settings={props.settings} saveSettings={actions.saveSettings} />
      <div className="cta-row">
        <button type="button" className="btn btn-primary" onClick={actions.checkNow}>
          Check now
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => void actions.copyExportForIt()}>
          Export JSON for IT
        </button>
      </div>
    </SettingsCard>
  );
}

export function SettingsView(props: SettingsViewProps) {
  const { settings, actions } = props;
  return (
    <section className="panel">
      <SectionHead title="Settings" focusableHeading line="Keep Quorvex quiet, useful, and local." />
      <div className="settings-stack">
        <AppCard settings={settings} saveSettings={actions.saveSettings} />
        <LogWatchingCard settings={settings} platform={props.platform} discovery={props.discovery} actions={actions} />
        {props.platform === 'windows' && (
          <EventViewerCard
            channels={settings.event_channels}
            channelInput={props.channelInput}
            saveSettings={actions.saveSettings}
            setChannelInput={actions.setChannelInput}
          />
        )}
        <ReachabilityCard
          targets={settings.latency_targets}
          latencyUrlInput={props.latencyUrlInput}
          latencyLabelInput={props.latencyLabelInput}
          actions={actions}
        />
        <GeminiSettingsCard {...props.gemini} settings={settings} saveSettings={actions.saveSettings} />
        <DataCard settings={settings} actions={actions} />
      </div>
    </section>
  );
}
