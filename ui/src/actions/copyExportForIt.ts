import * as shell from '../bridge';
import type { ActionContext } from './context';
import { showToast } from './toast';

async function writeClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText !== undefined) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  if (!copied) throw new Error('copy command refused');
}

/** The export for IT, as indented JSON on the clipboard. */
export async function copyExportForIt(ctx: ActionContext) {
  try {
    const text = JSON.stringify(await shell.exportForIt(), null, 2);
    await writeClipboard(text);
    showToast(ctx, 'Copied details for IT');
  } catch (error) {
    console.error('Could not copy export', error);
    showToast(ctx, 'Could not copy export');
  }
}
