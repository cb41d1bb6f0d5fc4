// The Model Context Protocol page's view (event `mcp`, reply of `mcp_visible`) and the payload of
// `mcpBlocked`, as the native side writes them.

export type McpLevel = "read" | "manage" | "full" | "off";

export interface McpAgentVM {
  id: string;
  name: string;
  version: string;
  status: string;
  level: string;
  default_level: string;
  busy: boolean;
}

export interface McpActivityVM {
  id: string;
  time: string;
  client: string;
  tool: string;
  summary: string;
  ok: boolean;
  duration: string;
  error: string | null;
}

export interface McpViewVM {
  loaded: boolean;
  error: string | null;
  prompt: string;
  snippet: string;
  agents: McpAgentVM[];
  activity: McpActivityVM[];
}

export interface McpBlockedVM {
  text: string;
  id: string;
  previous: string;
}

export const EMPTY_MCP_VIEW: McpViewVM = { loaded: false, error: null, prompt: "", snippet: "", agents: [], activity: [] };
