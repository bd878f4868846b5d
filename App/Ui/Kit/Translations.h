#pragma once

// The texts' languages. Our own texts are written in English with the plural left open ("%n item(s)"); the
// toolkit's own texts (its dialogs and standard buttons) come in the user's language where Qt ships it.
namespace Translations {

// Installs, on the application object that must exist, the English plural forms of our texts and then the
// toolkit's translations for the user's languages. Installing twice changes nothing.
void install();

} // namespace Translations
