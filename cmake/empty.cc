// Placeholder translation unit for a subsystem folder that has no sources yet.
namespace rt {
int EmptySubsystemPlaceholder() { return 0; }
}  // namespace rt
