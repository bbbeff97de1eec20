SECTIONS {
  .text 0x1000 : { *(.text) inside = 0x100; . = . + 0x10; after = .; }
  .data : { *(.data) }
  top = 0x100;
  big = 0xffffffff > 1;
  PROVIDE(prov = 0x77);
  PROVIDE(unused = 0x88);
  d1 = DEFINED(other);
  d2 = DEFINED(nosuch) + 5;
  sz = SIZEOF(.text);
  ad = ADDR(.data);
  mx = MAX(ADDR(.text), 0x500);
  cond = DEFINED(other) ? 0x11 : 0x22;
  neg = -7 / 2;
}
