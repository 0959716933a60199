# shellcheck shell=bash
# What the scripts that make and use the Debian trees (scripts/trees, scripts/tree-test) share.
# Sourced, not run.

# Where the trees live, outside the clone.
QUILLANE_TREES=${QUILLANE_TREES:-/var/cache/quillane/trees}

# The release's tree.
tree_path() { echo "$QUILLANE_TREES/$1"; }

# What boots a tree as a virtual machine, beside the packages of scripts/install-deps.
tree_vm_packages=(linux-image-amd64 qemu-system-x86 virtiofsd kmod)
# What a tree's packages are made from; when it changes, scripts/trees installs what is missing.
tree_packages() { { cat scripts/install-deps; echo "${tree_vm_packages[@]}"; } | sha256sum | cut -d' ' -f1; }

# Runs `$@` in the tree TREE, with a clean environment: `tree_run TREE COMMAND…`.
tree_run() {
  local tree=$1
  shift
  chroot "$tree" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

# A line of progress: `say RELEASE TEXT…`.
say() {
  local release=$1
  shift
  echo "[$release] $(date +%H:%M:%S) $*"
}

# The kernel's file systems inside the tree, for programs run in it with chroot.
tree_mount() {
  local tree=$1
  mountpoint -q "$tree/proc" || mount -t proc proc "$tree/proc"
  mountpoint -q "$tree/sys" || { mount --rbind /sys "$tree/sys" && mount --make-rslave "$tree/sys"; }
  mountpoint -q "$tree/dev" || { mount --rbind /dev "$tree/dev" && mount --make-rslave "$tree/dev"; }
}

# Before the tree is booted as a virtual machine, and when done with it.
tree_unmount() {
  local tree=$1 dir
  for dir in dev sys proc; do
    if mountpoint -q "$tree/$dir"; then umount -R "$tree/$dir"; fi
  done
}
