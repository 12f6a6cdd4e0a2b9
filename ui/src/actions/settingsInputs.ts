// The texts of the settings view's add fields, kept in the page's state so
// that they survive leaving the view.
import type { ActionContext } from './context';

export function setLatencyUrlInput(ctx: ActionContext, latencyUrlInput: string) {
  ctx.dispatch({ latencyUrlInput });
}

export function setLatencyLabelInput(ctx: ActionContext, latencyLabelInput: string) {
  ctx.dispatch({ latencyLabelInput });
}

export function setChannelInput(ctx: ActionContext, channelInput: string) {
  ctx.dispatch({ channelInput });
}
