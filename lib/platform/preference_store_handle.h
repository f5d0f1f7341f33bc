#pragma once

#include "platform/preference_store.h"

namespace nidora {

// The store handle a service keeps: obtained from its source on first need, then held.
class PreferenceStoreHandle
{
public:
    explicit PreferenceStoreHandle(PreferenceStoreSource source)
        : m_source(std::move(source))
    {
    }

    PreferenceStore& get()
    {
        if (!m_store)
            m_store = m_source();
        return *m_store;
    }
    // Nothing until the first get().
    const PreferenceStore* held() const { return m_store.get(); }

private:
    PreferenceStoreSource m_source;
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace nidora
