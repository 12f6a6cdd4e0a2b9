import * as shell from '../bridge';

const logFileFilters = [{ name: 'Log files', extensions: ['log', 'txt', 'out'] }];

/** The file dialog, or a text prompt in demo mode; the paths picked, none when cancelled. */
export async function pickPaths(directory: boolean, title: string): Promise<string[]> {
  if (shell.isDemoMode()) {
    const answer = window.prompt(directory ? 'Enter a folder path' : 'Enter a log file path')?.trim() ?? '';
    return answer === '' ? [] : [answer];
  }
  const picked = await shell.openDialog({
    directory,
    multiple: true,
    title,
    ...(directory ? {} : { filters: logFileFilters }),
  });
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}
