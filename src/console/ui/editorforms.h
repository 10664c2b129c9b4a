#pragma once

#include "billform.h"

namespace console {

// The work-area form of an editor class ("TfRegion" … "TFwindowDisPlay"); null for
// another key.
BillForm *createEditorForm(const QString &key, const EditorContext &context, QWidget *parent = nullptr);

} // namespace console
