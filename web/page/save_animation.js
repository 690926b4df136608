// "Save animation": the run recorded as MODE13 run --record NAME.gif (or
// .apng) records it, with --aspect where the 4:3 box is ticked, saved as
// a download. A button and a choice of format, put in after `anchor`.
export function addSaveAnimation({ api, anchor, download, recording, report }) {
  const button = document.createElement("button");
  button.id = "save-animation";
  button.title = "The run as it draws, an animation as MODE13 run --record writes it";
  const format = document.createElement("select");
  format.id = "animation-format";
  format.title = "The animation's format";
  anchor.after(button, format);
  // The button names the format chosen, so that the two take little room.
  const name = () => (button.textContent = `Save ${format.value.toUpperCase() || "animation"}`);
  format.addEventListener("change", name);
  name();
  api.loaded.then(() => {
    for (const name of api.recordFormats) format.append(new Option(name.toUpperCase(), name));
    name();
  });

  button.addEventListener("click", async () => {
    const { batch, stem, ...options } = recording();
    button.disabled = true;
    try {
      const bytes = await api.record(batch, { ...options, format: format.value });
      download(`${stem}.${format.value}`, bytes, format.value === "gif" ? "image/gif" : "image/apng");
    } catch (error) {
      report(`${options.name}: ${error.message}`);
    } finally {
      button.disabled = false;
    }
  });
}
