// Keeps one view's failure inside the main area: the view shows nothing, the
// frame stays usable, and the next view change mounts a fresh boundary (App
// keys it by the view), which tries again.
import { Component, type ReactNode } from 'react';

interface ViewBoundaryProps {
  children: ReactNode;
  /** Called once per failure, with the error the view threw. */
  onFailure: (error: unknown) => void;
}

export class ViewBoundary extends Component<ViewBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: unknown) {
    this.props.onFailure(error);
  }

  override render() {
    return this.state.failed ? null : this.props.children;
  }
}
