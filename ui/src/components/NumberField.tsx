// The settings' number fields. While a field has focus it keeps its own
// draft, so a refresh of the settings never replaces what the user is
// typing; on blur the typed text is converted and the record is saved.
import { useId, useState } from 'react';
import { defaultGeminiDailyCap, defaultGeminiScanLimit, defaultRetriageCooldownHours } from '../defaults';
import type { AppSettings, SettingsChange } from '../types';

export type NumberFieldKey =
  'retention_days' | 'gemini_daily_cap' | 'gemini_scan_limit' | 'gemini_retriage_cooldown_hours';

interface NumberFieldRule {
  label: string;
  min: number;
  max: number;
  /** Shown when the record has no value. */
  absent: string;
  /** Only the lower bounds apply to typed text; the maximum bounds the step controls alone. */
  convert: (typed: number) => number;
}

export const numberFieldRules: Record<NumberFieldKey, NumberFieldRule> = {
  retention_days: {
    label: 'History retention (days)',
    min: 7,
    max: 365,
    absent: '',
    convert: (n) => (n === 0 ? 30 : n),
  },
  gemini_daily_cap: {
    label: 'Daily Gemini call cap',
    min: 1,
    max: 5000,
    absent: String(defaultGeminiDailyCap),
    convert: (n) => Math.max(1, n),
  },
  gemini_scan_limit: {
    label: 'Issues assessed per scan',
    min: 1,
    max: 100,
    absent: String(defaultGeminiScanLimit),
    convert: (n) => Math.max(1, n),
  },
  gemini_retriage_cooldown_hours: {
    label: 'Re-triage cooldown (hours)',
    min: 0,
    max: 720,
    absent: String(defaultRetriageCooldownHours),
    convert: (n) => Math.max(0, n),
  },
};

/** The value a typed text is saved as; empty or unreadable text counts as 0. */
export function convertTypedNumber(field: NumberFieldKey, text: string): number {
  const typed = text.trim() === '' ? 0 : Number(text);
  return numberFieldRules[field].convert(Number.isFinite(typed) ? typed : 0);
}

export interface NumberFieldProps {
  field: NumberFieldKey;
  settings: AppSettings;
  saveSettings: (change: SettingsChange) => Promise<boolean>;
  hint?: string;
}

export function NumberField({ field, settings, saveSettings, hint }: NumberFieldProps) {
  const rule = numberFieldRules[field];
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  // The converted value from blur until its save has answered.
  const [committing, setCommitting] = useState<string | null>(null);
  const stored = settings[field];
  const shown = draft ?? committing ?? (stored === null || stored === undefined ? rule.absent : String(stored));

  const commit = () => {
    const value = convertTypedNumber(field, draft ?? shown);
    setDraft(null);
    setCommitting(String(value));
    void saveSettings((base) => ({ ...base, [field]: value })).finally(() => setCommitting(null));
  };

  return (
    <div className="field">
      <label htmlFor={id}>{rule.label}</label>
      <input
        id={id}
        type="number"
        inputMode="numeric"
        min={rule.min}
        max={rule.max}
        step={1}
        value={shown}
        onFocus={() => setDraft(shown)}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
      />
      {hint !== undefined && <p className="field-hint">{hint}</p>}
    </div>
  );
}
