#pragma once
// Installs service objects for the time of a test and puts the previous ones back.
#include "platform/CSettingsStore.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "services/MemoryInfo.h"
#include "services/Profile.h"

#include <memory>
#include <optional>

// A fixed memory figure in megabytes (empty: unknown); a small one forces low-memory loading.
class ScopedMemoryProvider
{
public:
    explicit ScopedMemoryProvider(std::optional<double> availableMB)
        : m_previous(SetMemoryProvider([availableMB] { return availableMB; }))
    {
    }
    ~ScopedMemoryProvider() { SetMemoryProvider(std::move(m_previous)); }
    ScopedMemoryProvider(const ScopedMemoryProvider&) = delete;
    ScopedMemoryProvider& operator=(const ScopedMemoryProvider&) = delete;

private:
    MemoryProvider m_previous;
};

// A fresh in-memory profile store, fresh options (defaults) and a fresh application state.
class ScopedServices
{
public:
    ScopedServices()
        : store(CSettingsStore::CreateMemoryStore()), m_previousStore(SetProfileStore(store.get())),
          m_previousOptions(SetUserOptions(&options)), m_previousState(SetAppState(&state))
    {
    }
    ~ScopedServices()
    {
        SetAppState(m_previousState);
        SetUserOptions(m_previousOptions);
        SetProfileStore(m_previousStore);
    }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

    std::unique_ptr<CSettingsStore> store;
    MCUserOptions options;  // defaults, attached to no store
    MCAppState state;

private:
    CSettingsStore* m_previousStore;
    MCUserOptions* m_previousOptions;
    MCAppState* m_previousState;
};
