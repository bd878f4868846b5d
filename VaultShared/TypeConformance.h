#pragma once

#include <QString>

// Conformance of the uniform type identifiers that stored items carry ("public.jpeg", "com.adobe.pdf", ...),
// for the content readers' decisions. A small fixed table: an identifier outside it is unknown.
namespace TypeConformance {

inline constexpr char16_t image[] = u"public.image";
inline constexpr char16_t movie[] = u"public.movie";
inline constexpr char16_t video[] = u"public.video";
inline constexpr char16_t audio[] = u"public.audio";
inline constexpr char16_t archive[] = u"public.archive";
inline constexpr char16_t diskImage[] = u"public.disk-image";
inline constexpr char16_t executable[] = u"public.executable";
inline constexpr char16_t pdf[] = u"com.adobe.pdf";
inline constexpr char16_t rtf[] = u"public.rtf";
inline constexpr char16_t html[] = u"public.html";
inline constexpr char16_t xml[] = u"public.xml";
inline constexpr char16_t text[] = u"public.text";
inline constexpr char16_t data[] = u"public.data";

bool isKnown(const QString& identifier);
// True when `identifier` is `parent` or reaches it through its declared parents.
bool conformsTo(const QString& identifier, const QString& parent);

} // namespace TypeConformance
