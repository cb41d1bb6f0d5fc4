// A state role colours a dot by its own token and a text by the colour name it maps to.

export type RoleColour = "green" | "orange" | "red" | "yellow" | "accent" | "secondary";

export function roleColour(role: string | null | undefined): RoleColour {
  switch (role) {
    case "running": return "green";
    case "partial": return "orange";
    case "unhealthy": return "red";
    case "paused": return "yellow";
    case "accent": return "accent";
    default: return "secondary";
  }
}

const DOT_ROLES = new Set(["running", "partial", "unhealthy", "paused", "stopped", "accent"]);

// The dot colour of a role; an unknown role has none.
export const dotColour = (role: string | null | undefined) =>
  role && DOT_ROLES.has(role) ? `var(--dot-${role})` : undefined;

export const stateTextColour = (role: string | null | undefined) => `var(--state-text-${roleColour(role)})`;
