#include "commands/picture/refusal_text.hpp"

namespace velmora::commands::picture {
namespace {

std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view save_again =
    " Enregistrez-la en PNG ou en JPEG dans un logiciel d'images, puis importez ce fichier.";

}  // namespace

std::string refusal_text(std::string_view src, std::string_view extension,
                         std::optional<format> kind, const velmora::error& failure) {
  std::string text = "L'image « ";
  text += file_name(src);
  text += " » n'a pas pu être importée : ";
  const std::string name = kind ? std::string(format_name(*kind)) : std::string();
  switch (refusal_of(failure).value_or(refusal::damaged)) {
    case refusal::not_this_format:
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
      text +=
          "l'image est trop grande (plus de 512 Mio une fois décodée). Réduisez-la dans un "
          "logiciel d'images, puis importez-la.";
      break;
    case refusal::no_decoder:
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
  if (!failure.message.empty()) text += " (" + failure.message + ")";
  return text;
}

}  // namespace velmora::commands::picture
