// The resource pages' own glyphs, drawn like the shared line icons.
import { Icon, type IconProps } from "../widgets/icons";

export const PullIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7.5v9M8 12.5l4 4 4-4" />
  </Icon>
);

export const HammerIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="m13.5 9.5-9 9a1.8 1.8 0 0 0 2.5 2.5l9-9" />
    <path d="m11 7 3.5-3.5a2 2 0 0 1 1.5-.5H19l-2 2 3.5 3.5-4 4L13 9" />
  </Icon>
);

export const BranchIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="6.5" cy="5.5" r="2" />
    <circle cx="6.5" cy="18.5" r="2" />
    <circle cx="17.5" cy="7.5" r="2" />
    <path d="M6.5 7.5v9M17.5 9.5c0 4-4 4-9.5 7.5" />
  </Icon>
);

export const DocumentIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M6 3h8l4.5 4.5V21H6Z" />
    <path d="M14 3v4.5h4.5" />
  </Icon>
);

export const MonitorIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3" y="4" width="18" height="12.5" rx="2" />
    <path d="M9 20.5h6M12 16.5v4" />
  </Icon>
);

export const StopCircleIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9" />
    <rect x="9" y="9" width="6" height="6" rx="1" />
  </Icon>
);

export const PlugOutIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M9 3v4.5M15 3v4.5M6.5 7.5h11v3a5.5 5.5 0 0 1-11 0Z" />
    <path d="M12 16v5" />
  </Icon>
);
