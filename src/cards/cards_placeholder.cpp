// Placeholder until the card workflow lands.
namespace {
[[maybe_unused]] int placeholder = 0;
}
