/*
 * Builds the French messages for a picture that could not be read, decoded or saved. Each public
 * function names the picture by the last part of its path, picks a reason and mostly a remedy from
 * the failure and the format, and ends in with_detail(), which appends the failure's own message.
 * The functions keep no state; the small helpers above them only shape text.
 */
#include "commands/picture/refusal_text.hpp"

namespace velmora::commands::picture {
namespace {

// "/photos/cat.png" gives "cat.png", and a path without a slash comes back whole. The result is a
// view into `path`, so it must not outlive the caller's text.
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The leading space is needed because this follows a finished sentence.
constexpr std::string_view save_again =
    " Enregistrez-la en PNG ou en JPEG dans un logiciel d'images, puis importez ce fichier.";

// A count of pixels as a French text writes it: groups of three digits apart.
std::string french_number(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever a multiple of three digits remains: 16384 gets one before its third
    // digit, "16 384". The test on i keeps 384 from starting with one. The space is a non-breaking
    // one, so a number is not split across lines.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u00a0";
    out += digits[i];
  }
  return out;
}

std::string with_detail(std::string text, const velmora::error& failure) {
  // An empty message adds nothing, rather than a pair of empty parentheses.
  if (!failure.message.empty()) text += " (" + failure.message + ")";
  return text;
}

}  // namespace

// The order of the tests matters: a missing format is reported first, since the later branches
// name the format or look up its limits. A failure that carries no save_refusal is then taken as a
// file that could not be written, and only the rest is put down to the encoder.
std::string save_refusal_text(std::string_view src, std::string_view dest,
                              std::optional<format> kind, const velmora::error& failure) {
  std::string text = "L'image « ";
  text += file_name(src);
  text += " » n'a pas pu être enregistrée : ";
  const std::string name = kind ? std::string(format_name(*kind)) : std::string();
  const auto why = save_refusal_of(failure);
  if (!kind) {
    // The dot is sought in the last part of the path only, so "/a.b/cat" counts as having no
    // extension. For "cat.xyz" the text quotes ".xyz", dot included.
    const auto dot = file_name(dest).rfind('.');
    text += "le nom du fichier à écrire ne désigne aucun format d'image pris en charge";
    if (dot != std::string_view::npos)
      text += " (« " + std::string(file_name(dest).substr(dot)) + " »)";
    text += ".";
  } else if (!why) {
    text +=
        "le fichier n'a pas pu être écrit dans le dossier des images (dossier absent, disque "
        "plein ou protégé en écriture). Vérifiez le dossier des données, puis importez-la de "
        "nouveau.";
  } else {
    const encoder_limits limits = limits_of(*kind);
    switch (*why) {
      case save_refusal::samples:
        text += "le format " + name + " n'enregistre que des images de 8 bits";
        if (limits.takes_16_bit) text += " ou de 16 bits";
        text += " par couleur, et celle-ci en a davantage.";
        text += save_again;
        break;
      case save_refusal::too_large:
        // The limit quoted is the encoder's own, so the text follows limits_of() when that
        // changes.
        text += "elle est trop grande pour le format " + name + ", qui n'accepte pas plus de " +
                french_number(limits.max_side) +
                " pixels de côté. Réduisez-la dans un logiciel d'images, puis importez-la.";
        break;
      case save_refusal::no_encoder:
        text += "le format " + name + " peut être lu mais pas enregistré.";
        text += save_again;
        break;
      case save_refusal::failed:
        text += "l'enregistrement au format " + name + " a échoué.";
        text += save_again;
        break;
    }
  }
  return with_detail(std::move(text), failure);
}

std::string read_refusal_text(std::string_view src, bool temporary, const velmora::error& failure) {
  std::string text = "L'image « ";
  text += file_name(src);
  text += " » n'a pas pu être importée : ";
  // `temporary` decides which side is blamed, the working copy or the chosen file; `failure` adds
  // only the detail at the end.
  if (temporary) {
    text +=
        "sa copie de travail n'a pas pu être faite dans le dossier temporaire (disque plein ou "
        "dossier protégé). Libérez de la place, puis importez-la de nouveau.";
  } else {
    text +=
        "le fichier n'a pas pu être lu (déplacé, supprimé, ou sur une clé USB retirée). "
        "Vérifiez qu'il est toujours là, puis importez-le de nouveau.";
  }
  return with_detail(std::move(text), failure);
}

std::string refusal_text(std::string_view src, std::string_view extension,
                         std::optional<format> kind, const velmora::error& failure) {
  std::string text = "L'image « ";
  text += file_name(src);
  text += " » n'a pas pu être importée : ";
  const std::string name = kind ? std::string(format_name(*kind)) : std::string();
  // A failure without a refusal code is reported as a damaged file.
  switch (refusal_of(failure).value_or(refusal::damaged)) {
    case refusal::not_this_format:
      // `extension` is expected without its dot, which the text puts in front itself.
      text += "son contenu n'est pas une image " + name + ", bien que son nom se termine par « ." +
              std::string(extension) + " ».";
      text += save_again;
      break;
    case refusal::damaged:
      text +=
          "le fichier est abîmé ou incomplet. Reprenez-la depuis son original (appareil photo, "
          "clé USB, courriel), puis importez-la de nouveau.";
      break;
    case refusal::unsupported:
      text += "cette variante du format " + name + " n'est pas prise en charge.";
      text += save_again;
      break;
    case refusal::too_large:
      // The 512 Mio is fixed in this sentence and does not follow a change of the decoding limit.
      text +=
          "l'image est trop grande (plus de 512 Mio une fois décodée). Réduisez-la dans un "
          "logiciel d'images, puis importez-la.";
      break;
    case refusal::no_decoder:
      // Three cases end here: a known format without a decoder, a name without an extension, and
      // an extension that names no format.
      if (kind) {
        text += "le format " + name + " n'est pas pris en charge.";
      } else if (extension.empty()) {
        text += "son nom ne porte pas d'extension de format d'image.";
      } else {
        text += "l'extension « ." + std::string(extension) +
                " » ne désigne aucun format d'image pris en charge.";
      }
      text += save_again;
      break;
  }
  return with_detail(std::move(text), failure);
}

}  // namespace velmora::commands::picture
