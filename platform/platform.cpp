// Anchor translation unit so the platform library always has one source.
namespace orvane {}
