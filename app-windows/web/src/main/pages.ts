// The pages of the main window's list area, in sidebar order, with their titles and icons.
import type { Component } from "solid-js";
import { BoxIcon, DiskIcon, DriveIcon, LayersIcon, NetworkIcon, PlugIcon, PuzzleIcon, type IconProps } from "../widgets/icons";

export type PageId = "containers" | "images" | "volumes" | "networks" | "disk" | "ports" | "mcp";

export interface PageInfo {
  id: PageId;
  title: string;
  subtitle: string;
  icon: Component<IconProps>;
  counted: boolean;
}

export const PAGES: PageInfo[] = [
  { id: "containers", title: "common.containers", subtitle: "app.windowState.manageYourComposeProjectsAndContainers", icon: BoxIcon, counted: true },
  { id: "images", title: "common.images", subtitle: "app.windowState.imagesPulledAndBuiltForYourContainers", icon: LayersIcon, counted: true },
  { id: "volumes", title: "common.volumes", subtitle: "app.windowState.namedVolumes", icon: DriveIcon, counted: true },
  { id: "networks", title: "common.networks", subtitle: "app.windowState.containerNetworks", icon: NetworkIcon, counted: true },
  { id: "disk", title: "app.windowState.diskUsage", subtitle: "app.windowState.spaceUsedByImagesContainersVolumesAndBuildCache", icon: DiskIcon, counted: false },
  { id: "ports", title: "common.ports", subtitle: "app.windowState.portsListeningOnYourMac", icon: PlugIcon, counted: false },
  { id: "mcp", title: "app.windowState.mcpIntegrations", subtitle: "app.windowState.letCodingAgentsSeeAndManageYourContainers", icon: PuzzleIcon, counted: false },
];

export const pageInfo = (id: PageId) => PAGES.find((p) => p.id === id)!;
