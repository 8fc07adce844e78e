// Shows the client's status snapshot until the full front end replaces this page.
const chip = document.getElementById('connChip');
const message = document.getElementById('message');
const snapshot = document.getElementById('snapshot');

function render(status) {
  chip.textContent = status.connected ? 'connected' : 'offline';
  message.textContent = status.message || '';
  snapshot.textContent = JSON.stringify(status, null, 2);
  document.documentElement.dataset.rendered = 'status';
}

window.orvex.invoke('get_status').then(render, (error) => { message.textContent = String(error); });
