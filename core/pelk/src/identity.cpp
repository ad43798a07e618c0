#include "pelk/identity.hpp"

#include <nlohmann/json.hpp>

namespace pelk::identity {

nlohmann::json Engine::to_json() const { return {{"commit", commit}, {"name", name}, {"version", version}}; }

Engine Engine::named(std::string_view name) { return Engine{std::string(name), PELK_ENGINE_VERSION, PELK_SOURCE_COMMIT}; }

}  // namespace pelk::identity
