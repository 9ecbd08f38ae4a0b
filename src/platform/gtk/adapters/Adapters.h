// The adapter of each view kind (one file each), and the registry that picks one by the view's kind.
#pragma once

#include <memory>

#include "platform/gtk/ViewAdapter.h"

namespace pelora::platform {

using AdapterFactory = std::unique_ptr<ViewAdapter> (*)(AdapterHost&, const std::shared_ptr<View>&);

// Defined by the adapter of kind K.
template <ViewKind K>
std::unique_ptr<ViewAdapter> makeAdapter(AdapterHost& host, const std::shared_ptr<View>& view);

// A widget of `type` (a button or check button) that assistive tools read in the button's role: push button, radio
// button or check box. The toolkit takes the role only at construction.
GtkWidget* newButtonWidget(GType type, const View& button);

// A spinner at the size the kit's covers show it, which assistive tools read as a progress bar named for loading
// rather than by the toolkit's class name.
GtkWidget* newLoadingSpinner();

// A button that stands for a radio or check-box option.
std::unique_ptr<ViewAdapter> makeOptionAdapter(AdapterHost& host, const std::shared_ptr<View>& view);
// A text field whose input is a choice among a picker's rows.
std::unique_ptr<ViewAdapter> makeChoiceFieldAdapter(AdapterHost& host, const std::shared_ptr<View>& view);

// The factory for the view's kind.
AdapterFactory adapterFactoryFor(ViewKind kind);

}  // namespace pelora::platform
