// The storage manager's store and partition records and the disk's
// scatter-gather request, laid out as the CE storage manager and block
// drivers read them. The store and partition records hold no pointer, so
// they are the same size on every build; the request carries two pointers
// and grows on a 64-bit host.
#pragma once

#include <cstddef>

#include "platform/ce_types.h"

// Both layouts must match the storage manager's byte for byte: 64-bit
// fields sit on 8-byte boundaries, as the target's compiler places them.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct STORAGEDEVICEINFO {
  DWORD cbSize;
  WCHAR szProfile[32];
  DWORD dwDeviceClass;
  DWORD dwDeviceType;
  DWORD dwDeviceFlags;
};

struct STOREINFO {
  DWORD cbSize;
  WCHAR szDeviceName[8];  // the store's disk device, "DSK1:"
  WCHAR szStoreName[32];  // "Flashdisk"
  DWORD dwDeviceClass;
  DWORD dwDeviceType;
  STORAGEDEVICEINFO sdi;
  DWORD dwDeviceFlags;
  ULONGLONG snNumSectors;
  DWORD dwBytesPerSector;
  ULONGLONG snFreeSectors;
  ULONGLONG snBiggestPartCreatable;
  FILETIME ftCreated;
  FILETIME ftLastModified;
  DWORD dwAttributes;
  DWORD dwPartitionCount;
  DWORD dwMountCount;
};

struct PARTINFO {
  DWORD cbSize;
  WCHAR szPartitionName[32];  // "Part01"
  WCHAR szFileSys[32];
  WCHAR szVolumeName[64];  // the folder the partition is mounted at
  ULONGLONG snNumSectors;
  FILETIME ftCreated;
  FILETIME ftLastModified;
  DWORD dwAttributes;
  BYTE bPartType;
};

static_assert(sizeof(STORAGEDEVICEINFO) == 80);
static_assert(sizeof(STOREINFO) == 240);
static_assert(offsetof(STOREINFO, szDeviceName) == 4 && offsetof(STOREINFO, szStoreName) == 20);
static_assert(offsetof(STOREINFO, sdi) == 92 && offsetof(STOREINFO, snNumSectors) == 176);
static_assert(offsetof(STOREINFO, dwBytesPerSector) == 184);
static_assert(offsetof(STOREINFO, dwAttributes) == 224 && offsetof(STOREINFO, dwMountCount) == 232);
static_assert(sizeof(PARTINFO) == 296);
static_assert(offsetof(PARTINFO, szFileSys) == 68 && offsetof(PARTINFO, szVolumeName) == 132);
static_assert(offsetof(PARTINFO, snNumSectors) == 264 && offsetof(PARTINFO, dwAttributes) == 288);
static_assert(offsetof(PARTINFO, bPartType) == 292);

// The partition refuses writes to its files.
constexpr DWORD PARTITION_ATTRIBUTE_READONLY = 2;

// The block driver's sector requests: one SG_REQ as input, no output; the
// bytes-returned count tells how many bytes were moved.
constexpr DWORD DISK_IOCTL_READ = 2;
constexpr DWORD DISK_IOCTL_WRITE = 3;

struct SG_BUF {
  BYTE* sb_buf;
  DWORD sb_len;
};

using PFN_REQDONE = DWORD(WINAPI*)(struct SG_REQ*);

struct SG_REQ {
  DWORD sr_start;    // first sector
  DWORD sr_num_sec;  // number of sectors
  DWORD sr_num_sg;   // entries in sr_sglist
  DWORD sr_status;   // the driver's result
  PFN_REQDONE sr_callback;
  SG_BUF sr_sglist[1];
};

static_assert(offsetof(SG_REQ, sr_status) == 12 && offsetof(SG_REQ, sr_callback) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SG_BUF) == 8);
static_assert(sizeof(SG_REQ) == 28 && offsetof(SG_REQ, sr_sglist) == 20);
#else
static_assert(sizeof(SG_REQ) == 40 && offsetof(SG_REQ, sr_sglist) == 24);
#endif
