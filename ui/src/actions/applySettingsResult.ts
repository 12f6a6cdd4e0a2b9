import type { AppSettings } from '../types';
import type { ActionContext } from './context';
import { fullRefresh } from './fullRefresh';
import { acceptSettings } from './settingsRecord';
import { showToast } from './toast';

/** Shows the record a numbered list command answered, toasts, then waits for `fullRefresh`. */
export async function applySettingsResult(ctx: ActionContext, seq: number, record: AppSettings, text: string) {
  acceptSettings(ctx, seq, record);
  showToast(ctx, text);
  await fullRefresh(ctx);
}

export interface CommandTexts {
  success: string;
  /** None: the failure reaches the console only. */
  failure: string | null;
}

/**
 * A list command that answers the whole record: numbered when sent, then
 * `applySettingsResult` with its toast; on failure the console and the
 * failure toast, and nothing else changes.
 */
export async function settingsCommand(
  ctx: ActionContext,
  call: () => Promise<AppSettings>,
  texts: CommandTexts,
  beforeApply?: () => void,
): Promise<boolean> {
  const seq = ctx.ledger.begin();
  let record: AppSettings;
  try {
    record = await call();
  } catch (error) {
    console.error(texts.failure ?? 'Settings command failed', error);
    if (texts.failure !== null) showToast(ctx, texts.failure);
    return false;
  }
  beforeApply?.();
  await applySettingsResult(ctx, seq, record, texts.success);
  return true;
}
