// The settings window's busy mark: a small turning ring.
export const Spinner = () => <span class="settings-spinner" role="progressbar" aria-busy="true" />;
