// The view-entry step: what the view shown needs, loaded when it is entered
// (and again when the timeline's range or the Logs setting changes).
import type { ActionContext } from './context';
import { loadGeminiQueue } from './geminiQueue';
import { refreshLogs } from './logs';
import { rereadSettings } from './settingsRecord';
import { loadTimeline } from './timeline';

export function enterView(ctx: ActionContext) {
  const { view, settings } = ctx.state();
  if (view !== 'timeline') ctx.dispatch({ timelineHover: null });
  if (view === 'timeline') loadTimeline(ctx);
  else if (view === 'settings') rereadSettings(ctx);
  else if (view === 'logs') {
    // The logs guard: without the setting the page goes home.
    if (settings?.show_logs_nav !== true) ctx.dispatch({ view: 'home' });
    else void refreshLogs(ctx);
  } else if (view === 'gemini') loadGeminiQueue(ctx);
}
