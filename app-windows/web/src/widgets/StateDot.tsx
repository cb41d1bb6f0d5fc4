import { dotColour } from "./roles";

export function StateDot(props: { role: string | null | undefined; size?: number; pulsing?: boolean; title?: string }) {
  const size = () => `${props.size ?? 8}px`;
  return (
    <span
      class="state-dot"
      classList={{ pulsing: !!props.pulsing }}
      aria-hidden="true"
      title={props.title}
      style={{ width: size(), height: size(), background: dotColour(props.role) }}
    />
  );
}
