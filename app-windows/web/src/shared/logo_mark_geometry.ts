// The logo mark: three stacked diamonds, each lower one hidden where the one above covers it.

export interface Diamond {
  points: string;
}

// Unit u = size / 18; diamonds 14u wide and 7u high, centred, tops at 2u, 5.5u and 9u.
export function logoDiamonds(size: number): Diamond[] {
  const u = size / 18;
  const cx = 9 * u;
  const halfW = 7 * u;
  const halfH = 3.5 * u;
  const f = (v: number) => Number(v.toFixed(3)).toString();
  return [2, 5.5, 9].map((topU) => {
    const top = topU * u;
    const mid = top + halfH;
    const bottom = top + 2 * halfH;
    return {
      points: `${f(cx)},${f(top)} ${f(cx + halfW)},${f(mid)} ${f(cx)},${f(bottom)} ${f(cx - halfW)},${f(mid)}`,
    };
  });
}
