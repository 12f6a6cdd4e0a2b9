import { useWorkingButton } from '../keptFocus';
import { isKeyMask, keyFieldText } from '../settingsEdits';
import { NumberField, type NumberFieldKey } from './NumberField';
import type { AppSettings, GeminiModelInfo, SettingsChange } from '../types';
import { GeminiProgress } from './ViewParts';
import { SettingsCard, SettingSwitch } from './SettingsControls';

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

function keyStatus(props: GeminiSettingsCardProps): string {
  if (props.keyTesting) return 'Testing key with Gemini…';
  if (props.settings.gemini_key_verified) return 'Verified — Ask Gemini is available';
  if (props.settings.gemini_api_key !== '') return 'Key saved — run Test key to enable Ask Gemini';
  return 'Not configured';
}

function modelEntries(models: GeminiModelInfo[], current: string): GeminiModelInfo[] {
  if (models.some((model) => model.id === current)) return models;
  return [{ id: current, display_name: current, description: '' }, ...models];
}

function modelText(model: GeminiModelInfo): string {
  return model.display_name !== '' ? `${model.display_name} (${model.id})` : model.id;
}

function KeyField(props: GeminiSettingsCardProps) {
  const { settings, keyTesting } = props;
  const verified = settings.gemini_key_verified;
  const showRemove = settings.gemini_api_key !== '' || verified;
  const testButton = useWorkingButton(keyTesting, () => void props.onTestKey());
  return (
    <div className="field" aria-busy={keyTesting || undefined}>
      <label htmlFor="gemini-api-key">
        <strong>API key</strong>
      </label>
      <p className="field-hint">
        Create a key in Google AI Studio. Prompts include open issues, metrics, and recent log excerpts — nothing is
        sent to a Quorvex server.
      </p>
      <div className="inline-add">
        <input
          id="gemini-api-key"
          type="password"
          autoComplete="off"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          placeholder="Paste Gemini API key"
          value={props.keyInput}
          // The mask stands for the stored key: selected whole, a typed or pasted key replaces it.
          onFocus={(event) => {
            if (isKeyMask(event.target.value)) event.target.select();
          }}
          onChange={(event) => props.onKeyInputChange(keyFieldText(event.target.value))}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !keyTesting) void props.onTestKey();
          }}
        />
        <button type="button" className="btn btn-primary" {...testButton}>
          {keyTesting ? 'Testing…' : 'Test key'}
        </button>
      </div>
      <div className="gemini-status-row">
        <span className={verified ? 'gemini-status ok' : 'gemini-status off'}>{keyStatus(props)}</span>
        {showRemove && (
          <button
            type="button"
            className="btn btn-ghost btn-tiny"
            disabled={keyTesting}
            onClick={() => void props.onRemoveKey()}
          >
            Remove key
          </button>
        )}
      </div>
      {keyTesting && <GeminiProgress text="" />}
      {props.keyError !== null && <p className="field-error">{props.keyError}</p>}
    </div>
  );
}

function ModelField(props: GeminiSettingsCardProps) {
  const { settings } = props;
  const verified = settings.gemini_key_verified;
  const disabled = !verified || props.modelsLoading;
  const refreshButton = useWorkingButton(props.modelsLoading, () => void props.onRefreshModels());
  return (
    <div className="field" aria-busy={props.modelsLoading || undefined}>
      <span className="field-title">Model</span>
      <p className="current-model">
        Current model: <b>{settings.gemini_model}</b>
      </p>
      <p className="field-hint">
        Applies to every Gemini call in the app. The list is what your API key can use for text generation.
      </p>
      <div className="inline-add">
        <select
          className="log-filter model-select"
          aria-label="Gemini model"
          disabled={disabled}
          value={settings.gemini_model}
          onChange={(event) => {
            const id = event.target.value;
            void props.saveSettings((base) => ({ ...base, gemini_model: id }));
          }}
        >
          {modelEntries(props.models, settings.gemini_model).map((model) => (
            <option key={model.id} value={model.id}>
              {modelText(model)}
            </option>
          ))}
        </select>
        <button type="button" className="btn btn-ghost" disabled={!verified} {...refreshButton}>
          {props.modelsLoading ? 'Loading…' : 'Refresh models'}
        </button>
      </div>
      {!verified && <p className="field-hint">Verify your API key to load available models.</p>}
    </div>
  );
}

const NUMBER_FIELDS: { field: NumberFieldKey; hint: string }[] = [
  { field: 'gemini_daily_cap', hint: 'Max Gemini calls per day (issue assessments + service summaries).' },
  { field: 'gemini_scan_limit', hint: 'Limits how many issues are sent to Gemini in a single scan pass.' },
  {
    field: 'gemini_retriage_cooldown_hours',
    hint: 'Wait this long before re-assessing an already-reviewed issue that re-occurs. Prevents repeat spend on chatty logs.',
  },
];

const AUTO_ASSESS_LINE =
  'When on, Quorvex automatically sends each open issue to Gemini for a plain-language assessment (shown on the issue page), then rolls each service’s issues into a summary shown in its section header. No button press needed. Turn off to stop all Gemini spend.';

export function GeminiSettingsCard(props: GeminiSettingsCardProps) {
  const { settings, saveSettings } = props;
  const verified = settings.gemini_key_verified;
  return (
    <SettingsCard
      title="Gemini assist"
      line="Optional. Key stays on this device. Ask Gemini only appears after a successful Test."
    >
      <KeyField {...props} />
      <ModelField {...props} />
      <SettingSwitch
        className="gemini-auto"
        title="Auto-assess every issue"
        line={AUTO_ASSESS_LINE}
        on={settings.gemini_auto_triage}
        ariaLabel="Toggle automatic Gemini assessment"
        tooltip={verified ? 'Toggle automatic assessment' : 'Verify a Gemini API key first'}
        disabled={!verified}
        onToggle={() => void saveSettings((base) => ({ ...base, gemini_auto_triage: !base.gemini_auto_triage }))}
      >
        {verified && settings.gemini_auto_triage && (
          <p className="field-hint">{props.callsLeftToday} Gemini calls left today.</p>
        )}
      </SettingSwitch>
      <div className="gemini-limits">
        {NUMBER_FIELDS.map(({ field, hint }) => (
          <NumberField key={field} field={field} hint={hint} settings={settings} saveSettings={saveSettings} />
        ))}
      </div>
    </SettingsCard>
  );
}
