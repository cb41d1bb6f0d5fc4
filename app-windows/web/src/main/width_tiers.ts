// The container rows give up columns as the list gets narrower.

export type WidthTier = "regular" | "compact" | "tight";

export interface TierColumns {
  status: number;
  ports: number;
  metrics: number;
  chevron: number;
}

const COLUMNS: Record<WidthTier, TierColumns> = {
  regular: { status: 108, ports: 184, metrics: 76, chevron: 28 },
  compact: { status: 108, ports: 104, metrics: 76, chevron: 28 },
  tight: { status: 92, ports: 66, metrics: 56, chevron: 24 },
};

export function widthTier(scrollerWidth: number): WidthTier {
  if (scrollerWidth >= 596) return "regular";
  if (scrollerWidth >= 516) return "compact";
  return "tight";
}

export function tierColumns(tier: WidthTier): TierColumns {
  return COLUMNS[tier];
}

// The dot column and the name's least width, kept in every tier beside the tier's own columns.
const DOT_COLUMN = 40;
const NAME_MIN = 120;

// The narrowest a row can be drawn whole: a list narrower than this scrolls sideways.
export function rowMinWidth(tier: WidthTier): number {
  const c = COLUMNS[tier];
  return DOT_COLUMN + NAME_MIN + c.status + c.ports + c.metrics + c.chevron;
}

export const chipsCompact = (scrollerWidth: number) => scrollerWidth < 560;
export const showSortLabel = (scrollerWidth: number) => scrollerWidth >= 520;
