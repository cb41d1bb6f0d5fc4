// The snapshot reply can arrive after events that are newer than the state it was built from.
// Events of one name come in publication order, and the hub publishes under its lock, so a part
// whose event arrived after the request went out is already newer than the snapshot's copy of it.
// Only the parts no event touched since then are taken from the reply.

export class SnapshotGuard {
  private seen: Set<string> | null = null;

  // Called just before the snapshot request goes out.
  begin(): void {
    this.seen = new Set();
  }

  // Called for every view-part event.
  saw(name: string): void {
    this.seen?.add(name);
  }

  // Whether the reply's member of this name may replace the page's copy.
  accepts(name: string): boolean {
    return !this.seen || !this.seen.has(name);
  }

  end(): void {
    this.seen = null;
  }
}
