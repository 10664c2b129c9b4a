#pragma once

namespace console {

class TFMain;
struct EditorContext;

// The report pages and the clean-up dialog, registered under their menu keys.
void registerReportForms(TFMain &main, const EditorContext &context);

} // namespace console
