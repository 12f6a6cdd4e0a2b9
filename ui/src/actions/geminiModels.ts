// The models the user's key may use, for the Gemini settings card.
import * as shell from '../bridge';
import { failureText } from '../bridge';
import type { ActionContext } from './context';
import { showToast } from './toast';

/** On the settings view with a verified key and no models yet: loads them; a failure reaches the console only. */
export function loadModels(ctx: ActionContext) {
  const { view, settings, models } = ctx.state();
  if (view !== 'settings' || settings?.gemini_key_verified !== true || models.length !== 0) return;
  ctx.dispatch({ modelsLoading: true });
  shell
    .listGeminiModels()
    .then(
      (list) => ctx.dispatch({ models: list }),
      (error: unknown) => console.error('Could not load Gemini models', error),
    )
    .finally(() => ctx.dispatch({ modelsLoading: false }));
}

/** The card's "Refresh models". */
export async function refreshModels(ctx: ActionContext) {
  ctx.dispatch({ modelsLoading: true });
  try {
    ctx.dispatch({ models: await shell.listGeminiModels() });
  } catch (error) {
    console.error('Could not load models', error);
    showToast(ctx, failureText(error, 'Could not load models'));
  } finally {
    ctx.dispatch({ modelsLoading: false });
  }
}
