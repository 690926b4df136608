// The playground page: window.mode13 for scripts and tests, and the page
// around it.
import assets from "mode13:assets";
import { createApi } from "./api.js";

window.mode13 = createApi(createMode13, assets.wasmBase64);
