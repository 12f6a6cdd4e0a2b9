// The toast at the bottom right. Each new text shows for 2,400 ms; the same
// text again is no change and does not prolong it.
import { useEffect } from 'react';

const TOAST_MS = 2400;

export function Toast({ text, onExpire }: { text: string | null; onExpire: () => void }) {
  useEffect(() => {
    if (text === null) return;
    const timer = setTimeout(onExpire, TOAST_MS);
    return () => clearTimeout(timer);
  }, [text, onExpire]);
  if (text === null) return null;
  return (
    <div className="toast" role="status">
      {text}
    </div>
  );
}
