import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { AppSettings } from '../src/types';
import { openPage, useBrowser } from './harness';
import { MASKED_KEY, discoveredLocation, longPathSettings, settingsRecord, viewBridge } from './view-fixtures';

useBrowser();

async function calls(page: Page, cmd: string) {
  return page.evaluate((name) => window.__fakeBridge.calls.filter((call) => call.cmd === name), cmd);
}

async function savedRecords(page: Page): Promise<AppSettings[]> {
  return (await calls(page, 'update_settings')).map((call) => call.args.settings as AppSettings);
}

async function openSettings(page: Page) {
  await page.locator('nav').getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
}

const toast = (page: Page, text: string) => page.locator('.toast', { hasText: text }).waitFor();

describe('settings view at 880×600 with 200-character paths', () => {
  it('keeps every Remove button on one line at its own width, the text beside it wrapping', async () => {
    const { page, close } = await openPage({
      width: 880,
      height: 600,
      bridge: viewBridge({ get_platform: { ok: 'windows' }, get_settings: { ok: longPathSettings() } }),
    });
    await openSettings(page);
    const rows = [
      ['a watched container folder', '/var/lib/docker/containers/'],
      ['an excluded Windows path', '~\\AppData\\Local\\'],
      ['an ignored section', 'Section · /home/dana/.cache/'],
      ['an ignored log', '~/.local/state/'],
      ['an event channel', 'Microsoft-Windows-Diagnostics'],
      ['a reachability target', 'https://sub.sub.'],
    ] as const;
    for (const [what, start] of rows) {
      const item = page.locator('.pref-list li, .latency-pref-item').filter({ hasText: start });
      const shape = await item.evaluate((row) => {
        const button = [...row.querySelectorAll('button')].find((candidate) => candidate.textContent === 'Remove')!;
        const label = document.createRange();
        label.selectNodeContents(button);
        const lines = new Set([...label.getClientRects()].map((rect) => Math.round(rect.top))).size;
        const text = row.querySelector('.machine-text, .pref-url')!;
        return {
          buttonLines: lines,
          buttonHoldsItsText: label.getBoundingClientRect().width <= button.clientWidth,
          textWraps: text.getClientRects().length > 1 || text.getBoundingClientRect().height > 30,
          rowOverflows: row.scrollWidth > row.clientWidth,
        };
      });
      expect(shape, what).toEqual({ buttonLines: 1, buttonHoldsItsText: true, textWraps: true, rowOverflows: false });
    }
    await close();
  });
});

describe('settings view: locations', () => {
  it('adds a folder from the dialog and does nothing when the dialog is cancelled', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({ 'plugin:dialog|open': [{ ok: ['/srv/app/logs', '/VAR/LOG'] }, { ok: null }] }),
    });
    await openSettings(page);
    await page.getByRole('button', { name: 'Add folder…' }).click();
    await toast(page, 'Settings saved');
    expect((await calls(page, 'plugin:dialog|open')).map((call) => call.args)).toEqual([
      { options: { directory: true, multiple: true, title: 'Choose a log folder to watch' } },
    ]);
    expect((await savedRecords(page)).map((record) => record.file_log_paths)).toEqual([
      ['/home/dana/.local/state', '/var/log', '/srv/app/logs'],
    ]);
    await page.getByText('/srv/app/logs').waitFor();

    await page.getByRole('button', { name: 'Add log file…' }).click();
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'plugin:dialog|open').length === 2,
    );
    const fileDialog = (await calls(page, 'plugin:dialog|open'))[1]!.args;
    expect(fileDialog).toEqual({
      options: {
        directory: false,
        multiple: true,
        title: 'Choose a log file to watch',
        filters: [{ name: 'Log files', extensions: ['log', 'txt', 'out'] }],
      },
    });
    expect(await savedRecords(page)).toHaveLength(1);
    await close();
  });

  it('a failing dialog shows its toast', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ 'plugin:dialog|open': { fail: 'no portal' } }) });
    await openSettings(page);
    await page.getByRole('button', { name: 'Exclude folder…' }).click();
    await toast(page, 'Could not exclude location');
    expect(await savedRecords(page)).toEqual([]);
    await close();
  });

  it('shows the Linux defaults hint and no Event Viewer card', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openSettings(page);
    await page
      .getByText(
        'Defaults include ~/.local/state, /var/log and dpkg.log. Folders are scanned for .log, .txt, .out, and related files.',
      )
      .waitFor();
    expect(await page.getByRole('heading', { name: 'Windows Event Viewer' }).count()).toBe(0);
    await close();
  });

  it('discovers locations, adds the ticked ones and closes the panel', async () => {
    const locations = [
      discoveredLocation({ path: '/var/log', label: 'System', log_file_count: 12, already_watched: true }),
      discoveredLocation({ path: '/opt/tool/logs', label: 'tool' }),
      discoveredLocation({ path: '/srv/x.log', label: 'x', kind: 'file' }),
    ];
    const { page, close } = await openPage({ bridge: viewBridge({ discover_log_locations: { ok: locations } }) });
    await openSettings(page);
    await page.getByRole('button', { name: 'Discover locations…' }).click();
    const panel = page.locator('.discover-panel');
    await panel.waitFor();
    expect(await panel.locator('.discover-count').allTextContents()).toEqual([
      'Already watched',
      '1 log file',
      'Log file',
    ]);
    const boxes = panel.getByRole('checkbox');
    expect(await boxes.nth(0).isChecked()).toBe(true);
    expect(await boxes.nth(0).isDisabled()).toBe(true);
    await boxes.nth(2).check();
    await boxes.nth(1).check();
    await page.getByRole('button', { name: 'Add selected (2)' }).click();
    await toast(page, 'Settings saved');
    expect((await savedRecords(page))[0]!.file_log_paths).toEqual([
      '/home/dana/.local/state',
      '/var/log',
      '/srv/x.log',
      '/opt/tool/logs',
    ]);
    expect(await panel.count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Discover locations…' }).count()).toBe(1);
    await close();
  });
});

describe('settings view: ignored, excluded and event channels', () => {
  it('lists ignored sections and logs and un-ignores them through their commands', async () => {
    const ignoring = settingsRecord({
      ignored_group_keys: ['LOG:/var/log', 'live'],
      ignored_log_paths: ['/home/dana/app/x.log'],
    });
    const after = settingsRecord({ ignored_group_keys: ['live'], ignored_log_paths: ['/home/dana/app/x.log'] });
    const { page, close } = await openPage({
      // Start-up and entering the view read the ignoring record, the refresh after the command the new one.
      bridge: viewBridge({
        get_settings: [{ ok: ignoring }, { ok: ignoring }, { ok: after }],
        unignore_group: { ok: after },
      }),
    });
    await openSettings(page);
    const rows = page.locator('.field').filter({ hasText: 'Ignored sections and logs' }).locator('li');
    expect(await rows.locator('span').allTextContents()).toEqual([
      'Section · /var/log',
      'Section · live',
      '~/app/x.log',
    ]);
    expect(await rows.first().locator('span').getAttribute('title')).toBe('LOG:/var/log');
    await rows.first().getByRole('button', { name: 'Remove' }).click();
    await toast(page, 'Section un-ignored');
    expect((await calls(page, 'unignore_group')).map((call) => call.args)).toEqual([{ key: 'LOG:/var/log' }]);
    expect(await rows.count()).toBe(2);
    await close();
  });

  it('shows the Event Viewer card on Windows: add on Enter, remove, restore the defaults', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_platform: { ok: 'windows' },
        get_settings: { ok: settingsRecord({ event_channels: ['System'] }) },
      }),
    });
    await openSettings(page);
    await page.getByRole('heading', { name: 'Windows Event Viewer' }).waitFor();
    const channel = page.getByRole('textbox', { name: 'Channel name' });
    await channel.fill('  Setup ');
    await channel.press('Enter');
    await toast(page, 'Settings saved');
    expect(await channel.inputValue()).toBe('');
    await page.locator('.pref-list li').filter({ hasText: 'System' }).getByRole('button', { name: 'Remove' }).click();
    await page.getByRole('button', { name: 'Restore defaults' }).click();
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'update_settings').length === 3,
    );
    expect((await savedRecords(page)).map((record) => record.event_channels)).toEqual([
      ['System', 'Setup'],
      ['Setup'],
      [
        'System',
        'Application',
        'Microsoft-Windows-WindowsUpdateClient/Operational',
        'Microsoft-Windows-Windows Defender/Operational',
      ],
    ]);
    await close();
  });
});

describe('settings view: reachability targets', () => {
  it('adds a URL typed without a scheme and clears the fields once saved', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openSettings(page);
    await page.getByRole('textbox', { name: 'URL', exact: true }).fill('status.example.org/ping');
    await page.getByRole('textbox', { name: 'URL', exact: true }).press('Enter');
    await toast(page, 'Settings saved');
    expect((await savedRecords(page))[0]!.latency_targets.at(-1)).toEqual({
      url: 'https://status.example.org/ping',
      label: 'status.example.org',
    });
    expect(await page.getByRole('textbox', { name: 'URL', exact: true }).inputValue()).toBe('');
    expect(
      await page.getByRole('textbox', { name: 'Friendly name for https://status.example.org/ping' }).inputValue(),
    ).toBe('status.example.org');
    await close();
  });

  it('refuses another scheme and keeps the typed text after a failed save', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ update_settings: { fail: 'disk full' } }) });
    await openSettings(page);
    const url = page.getByRole('textbox', { name: 'URL', exact: true });
    const label = page.getByRole('textbox', { name: 'Friendly name', exact: true });
    await url.fill('ftp://files.example.org');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await toast(page, 'Enter a valid http(s) URL');
    expect(await savedRecords(page)).toEqual([]);

    await label.fill('Status');
    await url.fill('https://status.example.org');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await toast(page, 'Could not save settings');
    expect(await url.inputValue()).toBe('https://status.example.org');
    expect(await label.inputValue()).toBe('Status');
    await close();
  });

  it('refuses a host the URL rules forbid, whatever the engine makes of it', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openSettings(page);
    const url = page.getByRole('textbox', { name: 'URL', exact: true });
    for (const typed of ['https://exa mple.com', 'exa mple.com/health', 'https://ex^ample.com']) {
      await url.fill(typed);
      await url.press('Enter');
      await toast(page, 'Enter a valid http(s) URL');
      expect(await url.inputValue()).toBe(typed);
    }
    expect(await savedRecords(page)).toEqual([]);
    await close();
  });

  it('renames a target when its name field is left changed, and falls back to the default label', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openSettings(page);
    const name = page.getByRole('textbox', { name: 'Friendly name for https://www.google.com/generate_204' });
    await name.fill('');
    await name.press('Enter');
    await toast(page, 'Settings saved');
    expect((await savedRecords(page))[0]!.latency_targets[1]).toEqual({
      url: 'https://www.google.com/generate_204',
      label: 'Google',
    });
    await close();
  });
});

describe('settings view: switches and number fields', () => {
  it('two quick switch changes both reach update_settings, the second building on the first', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ update_settings: { hold: true } }) });
    await openSettings(page);
    await page.getByRole('switch', { name: 'Toggle start at login' }).click();
    await page.getByRole('switch', { name: 'Notify on warnings' }).click();
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'update_settings').length === 2,
    );
    const [first, second] = await savedRecords(page);
    expect([first!.start_with_windows, first!.notify_warning]).toEqual([false, false]);
    expect([second!.start_with_windows, second!.notify_warning]).toEqual([false, true]);
    // Nothing has been saved yet, so the switches still show the stored values.
    expect(await page.getByRole('switch', { name: 'Toggle start at login' }).getAttribute('aria-checked')).toBe('true');
    await page.evaluate(() => {
      window.__fakeBridge.release('update_settings', { ok: null });
      window.__fakeBridge.release('update_settings', { ok: null });
    });
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Toggle start at login"]')?.getAttribute('aria-checked') === 'false',
    );
    await close();
  });

  it('a retention draft survives a health refresh and is saved on leaving the field', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openSettings(page);
    const retention = page.getByRole('spinbutton', { name: 'History retention (days)' });
    await retention.fill('');
    await retention.pressSequentially('45');
    await page.evaluate(() => window.__fakeBridge.emit('health://changed', null));
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'get_settings').length >= 3,
    );
    expect(await retention.inputValue()).toBe('45');
    await retention.blur();
    await toast(page, 'Settings saved');
    expect((await savedRecords(page)).map((record) => record.retention_days)).toEqual([45]);
    await close();
  });
});

describe('Gemini settings card', () => {
  const verified = settingsRecord({ gemini_api_key: MASKED_KEY, gemini_key_verified: true });
  const models = [{ id: 'gemini-3.1-pro', display_name: 'Gemini 3.1 Pro', description: '' }];

  it('tests a failing key with the shell’s text, then a good one, then removes it', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        test_gemini_key: [{ fail: 'API key not valid. Please pass a valid API key.' }, { ok: verified }],
        clear_gemini_key: { ok: settingsRecord() },
        list_gemini_models: { ok: models },
      }),
    });
    await openSettings(page);
    const key = page.getByLabel('API key');
    expect(await key.getAttribute('type')).toBe('password');
    expect(await page.locator('.gemini-status').textContent()).toBe('Not configured');
    expect(await page.getByRole('combobox', { name: 'Gemini model' }).isDisabled()).toBe(true);

    await key.fill('bad-key');
    await page.getByRole('button', { name: 'Test key' }).click();
    await toast(page, 'Gemini key test failed');
    expect(await page.locator('.field-error').textContent()).toBe('API key not valid. Please pass a valid API key.');

    await key.fill('  good-key ');
    await key.press('Enter');
    await toast(page, 'Gemini key verified');
    expect(await page.locator('.gemini-status').textContent()).toBe('Verified — Ask Gemini is available');
    expect(await key.inputValue()).toBe(MASKED_KEY);
    expect((await calls(page, 'test_gemini_key')).map((call) => call.args)).toEqual([
      { apiKey: 'bad-key' },
      { apiKey: 'good-key' },
    ]);
    const select = page.getByRole('combobox', { name: 'Gemini model' });
    await page.waitForFunction(() => document.querySelectorAll('.model-select option').length === 2);
    expect(await select.locator('option').allTextContents()).toEqual([
      'gemini-3.5-flash (gemini-3.5-flash)',
      'Gemini 3.1 Pro (gemini-3.1-pro)',
    ]);

    await page.getByRole('button', { name: 'Remove key' }).click();
    await toast(page, 'Gemini key removed');
    expect(await page.locator('.gemini-status').textContent()).toBe('Not configured');
    expect(await key.inputValue()).toBe('');
    await close();
  });

  it('a masked key tests the stored one', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_settings: { ok: settingsRecord({ gemini_api_key: MASKED_KEY }) },
        test_gemini_key: { ok: verified },
      }),
    });
    await openSettings(page);
    expect(await page.locator('.gemini-status').textContent()).toBe('Key saved — run Test key to enable Ask Gemini');
    await page.getByRole('button', { name: 'Test key' }).click();
    await toast(page, 'Gemini key verified');
    expect((await calls(page, 'test_gemini_key')).map((call) => call.args)).toEqual([{ apiKey: null }]);
    await close();
  });

  it.each([
    ['a click, then typing', 'click', 'type', 'AIza-typed'],
    ['a click, then pasting', 'click', 'paste', 'AIza-pasted'],
    ['keyboard focus, then typing', 'focus', 'type', 'AIza-focused'],
    ['typing after the mask', 'end', 'type', 'AIza-after'],
    ['pasting after the mask', 'end', 'paste', 'AIza-after-paste'],
  ])('over a stored key, %s sends only the new key', async (_, reach, entry, text) => {
    const { page, close } = await openPage({
      bridge: viewBridge({ get_settings: { ok: verified }, test_gemini_key: { ok: verified } }),
    });
    await openSettings(page);
    const key = page.getByLabel('API key');
    await page.waitForFunction(
      (mask) => document.querySelector<HTMLInputElement>('#gemini-api-key')?.value === mask,
      MASKED_KEY,
    );
    if (reach === 'focus') await key.focus();
    else await key.click();
    if (reach !== 'end') {
      expect(await key.evaluate((input: HTMLInputElement) => [input.selectionStart, input.selectionEnd])).toEqual([
        0, 16,
      ]);
    } else {
      await key.press('End');
    }
    if (entry === 'type') await page.keyboard.type(text);
    else await page.keyboard.insertText(text);
    expect(await key.inputValue()).toBe(text);
    await key.press('Enter');
    await toast(page, 'Gemini key verified');
    expect((await calls(page, 'test_gemini_key')).map((call) => call.args)).toEqual([{ apiKey: text }]);
    await close();
  });

  it.each([
    ['with the key verified', verified],
    ['without a key', settingsRecord()],
  ])('spaces its rows as drawn %s', async (_, settings) => {
    const { page, close } = await openPage({ bridge: viewBridge({ get_settings: { ok: settings } }) });
    await openSettings(page);
    const gaps = await page.evaluate(() => {
      const box = (element: Element | null | undefined) => element!.getBoundingClientRect();
      const model = document.querySelector('.model-select')?.closest('.field');
      const auto = document.querySelector('.gemini-auto');
      const numbers = [...document.querySelectorAll('.gemini-limits > .field')].map(box);
      return {
        modelToAuto: box(auto).top - box(model).bottom,
        betweenNumbers: numbers.slice(1).map((field, i) => field.top - numbers[i]!.bottom),
      };
    });
    expect(gaps.modelToAuto).toBeCloseTo(16, 0);
    expect(gaps.betweenNumbers).toHaveLength(2);
    for (const gap of gaps.betweenNumbers) expect(gap).toBeCloseTo(12, 0);
    await close();
  });

  it('keeps a typed key out of every other call, the console and local storage', async () => {
    const secret = 'AIzaSy-secret-typed-key';
    const { page, consoleLines, close } = await openPage({
      bridge: viewBridge({ test_gemini_key: { fail: 'API key not valid' } }),
    });
    await openSettings(page);
    await page.getByLabel('API key').fill(secret);
    await page.getByRole('switch', { name: 'Toggle start at login' }).click();
    await toast(page, 'Settings saved');
    await page.getByRole('button', { name: 'Test key' }).click();
    await toast(page, 'Gemini key test failed');
    const leaks = await page.evaluate(
      (text) =>
        window.__fakeBridge.calls.filter((call) => JSON.stringify(call.args).includes(text)).map((call) => call.cmd),
      secret,
    );
    expect(leaks).toEqual(['test_gemini_key']);
    expect(consoleLines.filter((line) => line.includes(secret))).toEqual([]);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(stored).not.toContain(secret);
    await close();
  });
});
