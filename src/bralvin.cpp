// The package's code lives in the subfolders of src/ (see DEVELOPERS.md);
// R's package tools expect at least one source file at the top of src/.
namespace tamrel {
extern const char package_name[];
const char package_name[] = "bralvin";
}  // namespace tamrel
