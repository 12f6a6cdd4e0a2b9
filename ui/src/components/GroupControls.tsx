// The two selectors of the issues view: group-by as a segmented radio group
// and sort-within as a drop-down list box, both fully keyboard operable.
import { useEffect, useId, useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { groupByOptions, sortWithinOptions } from '../grouping';
import type { GroupByMode, SortWithinMode } from '../types';

interface SelectorProps<T> {
  value: T;
  onChange: (value: T) => void;
  ariaLabel: string;
}

function wrap(index: number, length: number): number {
  return (index + length) % length;
}

export function GroupBySelector({ value, onChange, ariaLabel }: SelectorProps<GroupByMode>) {
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const current = groupByOptions.findIndex((option) => option.value === value);
  // An arrow key's choice takes the focus to its pill once the choice is
  // drawn, as a click's does. Moved inside the key's handler, the focus
  // event would make React draw the new grouping at once, every row of it,
  // and the scroll into view then lays out the whole list before a frame is
  // painted; the pill is in sight already.
  const focusChosen = useRef(false);
  useLayoutEffect(() => {
    if (!focusChosen.current) return;
    focusChosen.current = false;
    buttons.current[current]?.focus({ preventScroll: true });
  }, [current]);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = wrap(current < 0 ? (step > 0 ? -1 : 0) + step : current + step, groupByOptions.length);
    focusChosen.current = true;
    onChange(groupByOptions[next]!.value);
  };

  return (
    <div className="seg-track" role="radiogroup" aria-label={ariaLabel}>
      {groupByOptions.map((option, index) => {
        const checked = option.value === value;
        return (
          <button
            key={option.value}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={checked || (current < 0 && index === 0) ? 0 : -1}
            className={checked ? 'seg-pill is-active' : 'seg-pill'}
            onClick={() => onChange(option.value)}
            onKeyDown={onKeyDown}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

export function SortWithinMenu({ value, onChange, ariaLabel }: SelectorProps<SortWithinMode>) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const container = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const idBase = useId();
  const selected = Math.max(
    0,
    sortWithinOptions.findIndex((option) => option.value === value),
  );
  const isCurrent = (mode: SortWithinMode) => mode === value;

  const openList = () => {
    setHighlight(selected);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };
  const choose = (index: number) => {
    const option = sortWithinOptions[index];
    if (option !== undefined) onChange(option.value);
    close(true);
  };

  useEffect(() => {
    if (!open) return;
    list.current?.focus();
    const onPointerDown = (event: MouseEvent) => {
      if (!container.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    openList();
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const count = sortWithinOptions.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((index) => wrap(index + (event.key === 'ArrowDown' ? 1 : -1), count));
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose(highlight);
    }
  };

  // The open list goes with the focus, as it goes with a press outside, and
  // Escape closes it wherever inside the focus is (the list or the trigger).
  const onContainerKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!open || event.key !== 'Escape') return;
    event.preventDefault();
    close(true);
  };
  const onContainerBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (open && !event.currentTarget.contains(event.relatedTarget)) setOpen(false);
  };

  return (
    <div className="sort-dropdown" ref={container} onKeyDown={onContainerKeyDown} onBlur={onContainerBlur}>
      <button
        ref={trigger}
        type="button"
        className="sort-trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onTriggerKeyDown}
      >
        <span className="sort-trigger-label">{sortWithinOptions[selected]!.label}</span>
        <span className="sort-trigger-chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <ul
          ref={list}
          className="sort-menu"
          role="listbox"
          aria-label={ariaLabel}
          tabIndex={-1}
          aria-activedescendant={`${idBase}-${highlight}`}
          onKeyDown={onListKeyDown}
        >
          {sortWithinOptions.map((option, index) => (
            <li
              key={option.value}
              id={`${idBase}-${index}`}
              role="option"
              aria-selected={isCurrent(option.value)}
              className={
                'sort-option' +
                (isCurrent(option.value) ? ' is-selected' : '') +
                (index === highlight ? ' is-active' : '')
              }
              onMouseEnter={() => setHighlight(index)}
              onClick={() => choose(index)}
            >
              <span className="sort-option-check" aria-hidden="true">
                {isCurrent(option.value) ? '✓' : ''}
              </span>
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export interface GroupControlsProps {
  group: GroupByMode;
  sort: SortWithinMode;
  onGroupChange: (mode: GroupByMode) => void;
  onSortChange: (mode: SortWithinMode) => void;
}

export function GroupControls({ group, sort, onGroupChange, onSortChange }: GroupControlsProps) {
  return (
    <div className="group-controls">
      <div className="group-controls-field">
        <span className="control-label">Group by</span>
        <GroupBySelector value={group} onChange={onGroupChange} ariaLabel="Group issues by" />
      </div>
      <div className="group-controls-field">
        <span className="control-label">Sort within</span>
        <SortWithinMenu value={sort} onChange={onSortChange} ariaLabel="Sort issues within each group" />
      </div>
    </div>
  );
}
