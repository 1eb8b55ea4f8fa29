// Placeholder translation unit for a subsystem folder that has no sources yet.
namespace {
[[maybe_unused]] int placeholder = 0;
}  // namespace
