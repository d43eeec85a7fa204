#pragma once
// Which tablet gets which image, and which resource holds each image.

// The normal-mode USB identity of the tablets whose images the library carries; config.ini
// lists the same identities.
constexpr int kSupportedVendorId = 0x1A2B;
constexpr int kModelAProductId = 0x3C01;
constexpr int kModelBProductId = 0x3C02;
constexpr int kTabletInterface = 2;

// Resource IDs of the images. 105 is carried but no image index selects it.
constexpr int kImageResourceIds[] = {103, 108, 110};
constexpr int kUnselectedResourceId = 105;

// The resource ID of image `index`, or -1 when there is no such image.
int ResourceIdForImage(int index);

// The image index for a normal-mode identity: 0 for model A, 2 for model B, -1 otherwise.
int ImageForTablet(int vid, int pid, int mi, int fourth);
