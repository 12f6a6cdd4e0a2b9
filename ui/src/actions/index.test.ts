import { afterEach, describe, expect, it, vi } from 'vitest';
import { bindActions } from '.';
import { bench } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('bindActions', () => {
  it('binds every action to the one context', () => {
    const { ctx, state } = bench({});
    const actions = bindActions(ctx);
    actions.openIssue('issue-3');
    actions.arrangement.setGroupBy('gemini');
    actions.settings.setChannelInput('System');
    actions.showToast('hello');
    expect(state()).toMatchObject({
      view: 'detail',
      selectedIssueId: 'issue-3',
      groupBy: 'gemini',
      channelInput: 'System',
      toastText: 'hello',
    });
  });
});
