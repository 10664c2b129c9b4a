#pragma once

#include <QByteArray>

namespace web {

// The pages are static: every text on them comes through their event stream and is
// set as text, so nothing a database holds is ever read as markup.
QByteArray boardPage();
QByteArray ticketPage();

} // namespace web
