// The catalogue's page tables, generated at build time (one module per locale).
declare module "@locales/*" {
  const table: import("./ipc/table.ts").Table;
  export default table;
}
