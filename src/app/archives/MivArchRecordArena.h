#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Makes the records of one listing in blocks rather than one heap block
// each: with a control block of its own, every record of a large archive
// cost a heap allocation and about 30 bytes beside its fields. A record
// answered shares its block's ownership, so a block goes with the last of
// its records. Blocks grow from a few records to kMaxBlock, so a small
// archive holds little. One thread makes the records of one arena.
//
// An arena asked to keep its blocks holds every record it made until told
// to stop, and goes over them in the order they were made: a reader that may
// have to find any earlier record again then needs no list of them beside.
template <class Record>
class MivArchRecordArena
{
    static_assert(alignof(Record) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    static constexpr std::size_t kFirstBlock = 8;
    static constexpr std::size_t kMaxBlock = 256;

    template <class... Args>
    std::shared_ptr<Record> make(Args&&... args)
    {
        if (!m_block || m_block->count == m_block->capacity) {
            m_block = std::make_shared<Block>(m_block ? std::min(m_block->capacity * 2, kMaxBlock) : kFirstBlock);
            if (m_keeping)
                m_kept.push_back(m_block);
        }
        Record* made = ::new (m_block->slot(m_block->count)) Record(std::forward<Args>(args)...);
        ++m_block->count;
        return std::shared_ptr<Record>(m_block, made);
    }

    // From now on, every block (the one being filled included) is held until
    // stopKeeping.
    void keepBlocks()
    {
        if (!m_keeping && m_block)
            m_kept.push_back(m_block);
        m_keeping = true;
    }
    // Lets the blocks go with their last records again.
    void stopKeeping()
    {
        m_keeping = false;
        std::vector<std::shared_ptr<Block>>().swap(m_kept);
    }
    // Every record of the blocks held, in the order made.
    template <class Visit>
    void forEachKept(Visit visit) const
    {
        for (const std::shared_ptr<Block>& block : m_kept) {
            for (std::size_t i = 0; i < block->count; ++i)
                visit(std::shared_ptr<Record>(block, std::launder(reinterpret_cast<Record*>(block->slot(i)))));
        }
    }

private:
    struct Block
    {
        explicit Block(std::size_t places)
            : capacity(places)
            , storage(std::make_unique<std::byte[]>(places * sizeof(Record)))
        {
        }
        ~Block()
        {
            for (std::size_t i = count; i-- > 0;)
                std::launder(reinterpret_cast<Record*>(slot(i)))->~Record();
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        void* slot(std::size_t index) const { return storage.get() + index * sizeof(Record); }

        const std::size_t capacity;
        std::size_t count = 0;
        // The heap's blocks are aligned for any record.
        const std::unique_ptr<std::byte[]> storage;
    };

    std::shared_ptr<Block> m_block;
    bool m_keeping = false;
    std::vector<std::shared_ptr<Block>> m_kept;
};
