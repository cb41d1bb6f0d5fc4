// Entry of the main window's page.
import { render } from "solid-js/web";
import "../widgets/components.css";
import "../shared/readiness.css";
import "../shared/shortcuts.css";
import "./main.css";
import { applyMaterial } from "../shared/shortcuts";
import { WindowRoot } from "./WindowRoot";

applyMaterial();
render(() => <WindowRoot />, document.getElementById("root")!);
