// The Gemini settings card's key field: its text, the key test and removal.
import * as shell from '../bridge';
import { isKeyMask, keyFieldText } from '../settingsEdits';
import type { ActionContext } from './context';
import { acceptSettings, rereadSettings } from './settingsRecord';
import { showToast } from './toast';

/** Sets the key field's text and clears the key error. */
export function editKeyInput(ctx: ActionContext, keyInput: string) {
  ctx.dispatch({ keyInput, keyError: null });
}

/** On the settings view, the field shows the stored (masked) key again. */
export function syncKeyField(ctx: ActionContext) {
  const { view, settings } = ctx.state();
  if (view !== 'settings' || settings === null) return;
  ctx.dispatch({ keyInput: settings.gemini_api_key, keyError: null });
}

// The field shows the stored key masked; sending the mask would test nothing
// new, so it is sent as "the stored key" (null). Bullets beside other
// characters are what is left of the mask: no key holds them.
function typedKey(text: string): string | null {
  const typed = keyFieldText(text).trim();
  return typed === '' || isKeyMask(typed) ? null : typed;
}

export async function testGeminiKey(ctx: ActionContext) {
  ctx.dispatch({ keyTesting: true, keyError: null });
  const apiKey = typedKey(ctx.state().keyInput);
  const seq = ctx.ledger.begin();
  try {
    const record = await shell.testGeminiKey(apiKey);
    acceptSettings(ctx, seq, record);
    ctx.dispatch({ keyInput: record.gemini_api_key });
    showToast(ctx, 'Gemini key verified');
  } catch (error) {
    // The shell's own text is shown under the field (never the key itself:
    // the shell's failure texts do not carry it).
    ctx.dispatch({ keyError: error instanceof Error ? error.message : String(error) });
    console.error('Gemini key test failed');
    showToast(ctx, 'Gemini key test failed');
    rereadSettings(ctx);
  } finally {
    ctx.dispatch({ keyTesting: false });
  }
}

/** Removes the key; the replies Gemini gave go with it. */
export async function removeGeminiKey(ctx: ActionContext) {
  const seq = ctx.ledger.begin();
  try {
    acceptSettings(ctx, seq, await shell.clearGeminiKey());
  } catch (error) {
    console.error('Could not remove Gemini key', error);
    showToast(ctx, 'Could not remove Gemini key');
    return;
  }
  ctx.dispatch({ keyInput: '', keyError: null, systemEvalReply: null, issueLookupReply: null });
  showToast(ctx, 'Gemini key removed');
}
